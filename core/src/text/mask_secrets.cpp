#include "text/mask_secrets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "text/escape_reading.hpp"

namespace tellaro::text {

namespace {

constexpr std::string_view kMask = "***";

// Text positions [start, end) to be shown as one mask.
struct Span {
  std::size_t start;
  std::size_t end;
};

// Several byte patterns searched in one pass (Aho-Corasick). A pattern is plain, or a variant
// that counts only where the text it was read from holds at least a given number of
// backslashes. A variant needs no more of them than any shorter variant it ends with: then,
// wherever some variant holds, the longest one ending there holds too, and one check per place
// decides. Checking each variant on its own would cost the text's length times the number of
// variants that end in one place.
class Automaton {
 public:
  void add(std::string_view pattern, std::optional<std::size_t> backslashes = std::nullopt) {
    std::uint32_t node = 0;
    for (unsigned char byte : pattern) {
      std::uint32_t next = child(node, byte);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        nodes_.back().depth = nodes_[node].depth + 1;
        set_child(node, byte, next);
      }
      node = next;
    }
    if (backslashes) {
      has_variants_ = true;
      nodes_[node].backslashes =
          std::min(nodes_[node].backslashes.value_or(SIZE_MAX), *backslashes);
    } else {
      nodes_[node].plain = nodes_[node].depth;
    }
    longest_ = std::max<std::size_t>(longest_, pattern.size());
  }

  // Fail links; for each node the longest plain pattern ending there and the longest variant,
  // with the fewest backslashes any variant ending there needs.
  void finish() {
    std::deque<std::uint32_t> queue;
    for (unsigned b = 0; b < 256; ++b) {
      if (root_[b] == kNone) continue;
      Node& first = nodes_[root_[b]];
      if (first.backslashes) first.variant = root_[b];
      queue.push_back(root_[b]);
    }
    while (!queue.empty()) {
      const std::uint32_t node = queue.front();
      queue.pop_front();
      for (auto [byte, next] : nodes_[node].children) {
        std::uint32_t fail = nodes_[node].fail;
        while (fail != 0 && child(fail, byte) == kNone) fail = nodes_[fail].fail;
        const std::uint32_t target = child(fail, byte);
        nodes_[next].fail = target == kNone ? 0 : target;
        const Node& f = nodes_[nodes_[next].fail];
        if (nodes_[next].plain == 0) nodes_[next].plain = f.plain;
        Node& n = nodes_[next];
        if (n.backslashes) {
          if (f.variant != kNone) {
            n.backslashes = std::min(*n.backslashes, *nodes_[f.variant].backslashes);
          }
          n.variant = next;
        } else {
          n.variant = f.variant;
        }
        queue.push_back(next);
      }
    }
  }

  bool empty() const { return nodes_.size() == 1; }
  bool has_variants() const { return has_variants_; }
  std::size_t longest() const { return longest_; }

  std::uint32_t step(std::uint32_t node, unsigned char byte) const {
    for (;;) {
      const std::uint32_t next = child(node, byte);
      if (next != kNone) return next;
      if (node == 0) return 0;
      node = nodes_[node].fail;
    }
  }
  std::size_t plain(std::uint32_t node) const { return nodes_[node].plain; }
  // The length of the longest variant ending at the node when its text holds enough
  // backslashes, 0 otherwise. `backslashes_in(length)` counts them in the text the last
  // `length` bytes came from.
  template <typename Count>
  std::size_t variant(std::uint32_t node, Count&& backslashes_in) const {
    const std::uint32_t v = nodes_[node].variant;
    if (v == kNone || backslashes_in(nodes_[v].depth) < *nodes_[v].backslashes) return 0;
    return nodes_[v].depth;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Node {
    std::vector<std::pair<unsigned char, std::uint32_t>> children;
    std::uint32_t fail = 0;
    std::uint32_t depth = 0;
    std::uint32_t plain = 0;
    std::uint32_t variant = kNone;
    // A variant's need; once finished, the least of it and of every shorter variant's that
    // ends with it.
    std::optional<std::size_t> backslashes;
  };

  std::uint32_t child(std::uint32_t node, unsigned char byte) const {
    if (node == 0) return root_[byte];
    for (auto [b, next] : nodes_[node].children) {
      if (b == byte) return next;
    }
    return kNone;
  }
  void set_child(std::uint32_t node, unsigned char byte, std::uint32_t next) {
    if (node == 0) root_[byte] = next;
    nodes_[node].children.emplace_back(byte, next);
  }

  std::vector<Node> nodes_ = std::vector<Node>(1);
  std::array<std::uint32_t, 256> root_ = make_root();
  std::size_t longest_ = 0;
  bool has_variants_ = false;

  static std::array<std::uint32_t, 256> make_root() {
    std::array<std::uint32_t, 256> root;
    root.fill(kNone);
    return root;
  }
};

// Spans found in text order of their ends, kept as a sorted list of disjoint spans.
class SpanList {
 public:
  void add(std::size_t start, std::size_t end) {
    while (!spans_.empty() && spans_.back().end > start) {
      start = std::min(start, spans_.back().start);
      end = std::max(end, spans_.back().end);
      spans_.pop_back();
    }
    spans_.push_back({start, end});
  }
  const std::vector<Span>& spans() const { return spans_; }

 private:
  std::vector<Span> spans_;
};

std::string json_decoded(std::string_view text) {
  std::string out;
  read_escaped_once(text, false,
                    [&](std::size_t, std::size_t, std::string_view bytes) { out += bytes; });
  return out;
}

// Each secret as its bytes stand, in the text read raw.
SpanList raw_spans(std::string_view text, const std::vector<std::string>& secrets) {
  Automaton automaton;
  for (const auto& secret : secrets) {
    if (!secret.empty()) automaton.add(secret);
  }
  SpanList found;
  if (automaton.empty()) return found;
  automaton.finish();
  std::uint32_t node = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    node = automaton.step(node, static_cast<unsigned char>(text[i]));
    if (const std::size_t length = automaton.plain(node)) found.add(i + 1 - length, i + 1);
  }
  return found;
}

std::size_t backslash_count(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
}

// Each secret in the text read as JSON string content, so that any escaping of it is found;
// read as JSON twice, for a peer that quotes our JSON request inside its JSON reply; or read
// with only its escaped quotes taken as quotes, for a peer that escapes nothing else.
// For the JSON reading, a secret that itself holds escapes is also looked for as a JSON reader
// would read it: a peer that escaped some of its characters and left its backslashes raw. Such
// a peer only adds backslashes, so the text of a match holds at least as many as the secret
// (or as a shorter such secret that ends it, see Automaton); without that rule a secret
// "\u0041" would hide every "A".
SpanList escaped_spans(std::string_view text, const std::vector<std::string>& secrets,
                       Reading reading) {
  Automaton automaton;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    automaton.add(secret);
    if (reading != Reading::Json) continue;
    const std::string decoded = json_decoded(secret);
    if (!decoded.empty() && decoded != secret) automaton.add(decoded, backslash_count(secret));
  }
  SpanList found;
  if (automaton.empty()) return found;
  automaton.finish();
  // For each of the last `longest` decoded bytes: where its piece of text starts, and how many
  // backslashes the text holds before that piece.
  struct Origin {
    std::size_t start;
    std::size_t backslashes_before;
  };
  std::size_t ring = 1;
  while (ring < automaton.longest()) ring *= 2;
  std::vector<Origin> origins(ring);
  auto origin = [&](std::size_t produced, std::size_t length) -> const Origin& {
    return origins[(produced - length) & (ring - 1)];
  };
  std::size_t produced = 0;
  std::size_t backslashes = 0;
  std::uint32_t node = 0;
  read_escaped(text, reading, [&](std::size_t start, std::size_t end, std::string_view bytes) {
    const std::size_t before = backslashes;
    if (automaton.has_variants()) {
      backslashes +=
          end - start == 1 ? text[start] == '\\' : backslash_count(text.substr(start, end - start));
    }
    for (unsigned char byte : bytes) {
      origins[produced & (ring - 1)] = {start, before};
      ++produced;
      node = automaton.step(node, byte);
      if (const std::size_t length = automaton.plain(node)) {
        found.add(origin(produced, length).start, end);
      }
      if (!automaton.has_variants()) continue;
      const std::size_t length = automaton.variant(node, [&](std::size_t length) {
        return backslashes - origin(produced, length).backslashes_before;
      });
      if (length != 0) found.add(origin(produced, length).start, end);
    }
  });
  return found;
}

// Whether the reading can differ from the text: only where an escape starts, and for the
// second JSON reading only where the first gives a backslash.
bool holds_escapes(std::string_view text, Reading reading) {
  switch (reading) {
    case Reading::Json:
      return text.find('\\') != std::string_view::npos;
    case Reading::QuotesOnly:
      return text.find("\\\"") != std::string_view::npos;
    case Reading::JsonTwice:
      for (std::size_t at = text.find('\\'); at != std::string_view::npos;) {
        const auto escape = escape_at(text, at, false);
        if (!escape || escape->first == '\\') return true;
        at = text.find('\\', at + escape->second);
      }
      return false;
  }
  return true;
}

}  // namespace

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<Span> found = raw_spans(text, secrets).spans();
  for (Reading reading : {Reading::Json, Reading::JsonTwice, Reading::QuotesOnly}) {
    // Without an escape to read, the text reads as it stands.
    if (!holds_escapes(text, reading)) continue;
    const auto more = escaped_spans(text, secrets, reading).spans();
    found.insert(found.end(), more.begin(), more.end());
  }
  std::sort(found.begin(), found.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  // Spans that overlap are one stretch.
  std::vector<Span> spans;
  for (const Span& next : found) {
    if (!spans.empty() && spans.back().end > next.start) {
      spans.back().end = std::max(spans.back().end, next.end);
    } else {
      spans.push_back(next);
    }
  }
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const Span& span : spans) {
    out += text.substr(at, span.start - at);
    out += kMask;
    at = span.end;
  }
  out += text.substr(at);
  return out;
}

}  // namespace tellaro::text
