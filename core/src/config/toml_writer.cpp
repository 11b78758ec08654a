/*
 * Turns a Config into the text of a TOML file. render_config fills one Document from top to bottom
 * and then takes its buffer. Document::line copies values unchanged, so strings and floats pass
 * through toml_string and toml_float first. An optional that is unset leaves no line at all.
 */
#include "config/toml_writer.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "config/float_text.hpp"
#include "text/escape.hpp"

namespace tellaro::config {
namespace {

// toml++ refuses a float written with more characters than this (sign not counted).
constexpr std::size_t READER_FLOAT_LIMIT = 128;

class Document {
 public:
  void header(std::string_view name) {
    if (!text_.empty()) text_ += '\n';
    text_ += name;
    text_ += '\n';
  }
  // The value is written as it stands, so a string must already be quoted and escaped.
  void line(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += '\n';
  }
  void text(std::string_view key, const std::optional<std::string>& value) {
    if (value) line(key, toml_string(*value));
  }
  void number(std::string_view key, const std::optional<double>& value) {
    if (value) line(key, toml_float(*value));
  }
  // Moves the buffer out, so this is the last call made on a document.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string toml_string(std::string_view text) {
  std::string out;
  text::append_quoted(out, text, text::kTomlEscapes);
  return out;
}

std::string toml_float(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string plain = plain_decimal_text(value);
  // The sign is left out of the count: "-0.5" has four characters and counts as 3. For 1e300, 301
  // digits plus ".0" make 303, so the exponent form "1e+300" is used.
  std::size_t length = plain.size() - (plain.front() == '-' ? 1 : 0);
  if (length <= READER_FLOAT_LIMIT) return plain;
  // Plain decimal would make a file our own reader refuses; the exponent form reads back.
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // well within 64 bytes. It adds no terminating NUL, hence the end pointer.
  auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  return std::string(buf, end);
}

std::string render_config(const Config& config) {
  Document doc;
  // An empty list stays an empty array: written as no sections, it would load as the defaults.
  if (config.hotkeys.empty()) doc.line("hotkeys", "[]");
  // Root keys must come before the first header, because TOML assigns every key after a header to
  // that section.
  doc.text("theme", config.theme);

  const BrokerConfig& broker = config.broker;
  doc.header("[broker]");
  doc.line("broker_type", toml_string(broker_type_text(broker.broker_type)));
  doc.line("base_url", toml_string(broker.base_url));
  doc.text("gateway_address", broker.gateway_address);
  if (broker.client_id) doc.line("client_id", std::to_string(*broker.client_id));

  doc.header("[account]");
  doc.text("id", config.account.id);
  doc.line("allow_live", config.account.allow_live ? "true" : "false");

  doc.header("[tui]");
  doc.line("refresh_ms", std::to_string(config.tui.refresh_ms));
  doc.text("debug_log", config.tui.debug_log);

  for (const HotkeyBinding& binding : config.hotkeys) {
    doc.header("[[hotkeys]]");
    doc.line("key", toml_string(binding.key));
    doc.line("action", toml_string(binding.action));
    doc.number("quantity", binding.quantity);
    doc.number("price_offset", binding.price_offset);
  }
  return doc.take();
}

}  // namespace tellaro::config
