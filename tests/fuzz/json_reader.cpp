// Our JSON reader, and a round trip through our writers: whatever the reader takes, the compact
// and the pretty text of it read back to the same value and the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/lenient.hpp"
#include "json/number_text.hpp"
#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

using tellaro::json::Reader;

// Checks the text for syntax only, as the record readers do for the values they skip; a
// number too large for a double is syntax all the same.
bool skips_whole(std::string_view text) {
  Reader reader(text);
  return reader.skip_value() && reader.finish();
}

// Numbers and strings anywhere in the tree, through the helpers the records use on them.
void visit(const nlohmann::json& value) {
  if (value.is_number()) (void)tellaro::json::json_number_text(value);
  if (value.is_structured()) {
    for (const auto& element : value) visit(element);
  }
  (void)tellaro::json::lenient_optional_text(value);
  (void)tellaro::json::lenient_optional_number(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tellaro::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse_json(text);
  const bool skipped = skips_whole(text);
  if (!value) {
    if (skipped && value.error().message.rfind("number out of range", 0) != 0) std::abort();
    return 0;
  }
  if (!skipped) std::abort();
  visit(*value);

  const std::string compact = json_value_compact_text(*value);
  auto again = parse_json(compact);
  if (!again || *again != *value) std::abort();
  if (json_value_compact_text(*again) != compact) std::abort();

  std::string pretty;
  PrettyWriter writer(pretty);
  writer.value(*value);
  auto from_pretty = parse_json(pretty);
  if (!from_pretty || json_value_compact_text(*from_pretty) != compact) std::abort();
  return 0;
}
