// Secret masking over a 10 MiB refusal body: the password and four 4 KiB cookie values, against
// the pass that escapes control characters in every failure line, over the same text, as the
// floor. Texts: JSON-like prose, the same with every secret quoted in it, a run of backslashes
// against secrets made of backslashes, which once took time doubling per backslash, and texts of
// one letter against 400 cookies that each write that letter as an escape, which took time
// growing with the text times the number of such cookies.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/escape.hpp"
#include "text/mask_secrets.hpp"

namespace {

constexpr std::size_t kTextSize = 10 * 1024 * 1024;

std::string random_text(std::size_t size, const std::string& alphabet, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(size, ' ');
  for (char& c : out) c = alphabet[rng() % alphabet.size()];
  return out;
}

std::vector<std::string> session_secrets() {
  std::vector<std::string> secrets{"correct horse \"battery\" staple"};
  for (std::uint64_t i = 0; i < 4; ++i) {
    secrets.push_back(random_text(4096, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop0123456789", i));
  }
  return secrets;
}

std::string prose() {
  return random_text(kTextSize, "abcdefghijklmnopqrstuvwxyz    \"\\:,{}0123456789", 7);
}

std::string prose_quoting(const std::vector<std::string>& secrets) {
  std::string text = prose();
  std::size_t at = 1000;
  for (const auto& secret : secrets) {
    text.replace(at, secret.size(), secret);
    at += kTextSize / 6;
  }
  return text;
}

void run(benchmark::State& state, const std::string& text,
         const std::vector<std::string>& secrets) {
  for (auto _ : state) {
    std::string masked = tellaro::text::mask_secrets(text, secrets);
    benchmark::DoNotOptimize(masked);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_OnePass_Floor(benchmark::State& state) {
  const std::string text = prose();
  for (auto _ : state) {
    std::string escaped = tellaro::text::escape_controls(text);
    benchmark::DoNotOptimize(escaped);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OnePass_Floor)->Unit(benchmark::kMillisecond);

void BM_Mask_Prose(benchmark::State& state) { run(state, prose(), session_secrets()); }
BENCHMARK(BM_Mask_Prose)->Unit(benchmark::kMillisecond);

void BM_Mask_ProseQuotingEverySecret(benchmark::State& state) {
  const auto secrets = session_secrets();
  run(state, prose_quoting(secrets), secrets);
}
BENCHMARK(BM_Mask_ProseQuotingEverySecret)->Unit(benchmark::kMillisecond);

void BM_Mask_BackslashesAgainstBackslashSecrets(benchmark::State& state) {
  std::vector<std::string> secrets{std::string(21, '\\') + "x"};
  for (int i = 0; i < 4; ++i) secrets.push_back(std::string(4095, '\\') + char('a' + i));
  run(state, std::string(kTextSize, '\\'), secrets);
}
BENCHMARK(BM_Mask_BackslashesAgainstBackslashSecrets)->Unit(benchmark::kMillisecond);

void BM_Mask_RepeatsOfALongCookie(benchmark::State& state) {
  // A text of one letter against a cookie of that letter and one other: the plain search
  // compared up to 4 KiB at every position.
  std::vector<std::string> secrets{"pw", std::string(4095, 'a') + "b"};
  run(state, std::string(kTextSize, 'a'), secrets);
}
BENCHMARK(BM_Mask_RepeatsOfALongCookie)->Unit(benchmark::kMillisecond);

// A refusal of one backslash and a run of letters beside 400 cookies a...a\u0061: every
// cookie's JSON reading ends at every letter, and none holds there.
void BM_Mask_ManyEscapedCookiesAgainstOneLetter(benchmark::State& state) {
  std::vector<std::string> secrets{"pw"};
  for (std::size_t k = 0; k < 400; ++k) secrets.push_back(std::string(k + 2, 'a') + "\\u0061");
  run(state, "\\" + std::string(kTextSize - 1, 'a'), secrets);
}
BENCHMARK(BM_Mask_ManyEscapedCookiesAgainstOneLetter)->Unit(benchmark::kMillisecond);

// The same letter written raw and escaped in turn, against 200 cookies each escaping one more
// than half of its letters: whether the text's backslashes suffice differs by length.
void BM_Mask_HalfEscapedTextAgainstNestedEscapedCookies(benchmark::State& state) {
  std::vector<std::string> secrets{"pw"};
  for (std::size_t k = 1; k <= 200; ++k) {
    std::string cookie;
    for (std::size_t i = 0; i < k + 1; ++i) cookie += "\\u0061";
    secrets.push_back(cookie + std::string(k - 1, 'a'));
  }
  std::string text;
  while (text.size() < kTextSize) text += "\\u0061a";
  run(state, text, secrets);
}
BENCHMARK(BM_Mask_HalfEscapedTextAgainstNestedEscapedCookies)->Unit(benchmark::kMillisecond);

}  // namespace
