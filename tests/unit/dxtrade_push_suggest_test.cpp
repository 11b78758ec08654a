/*
 * Pins down what the suggest readers make of a text: the list of suggestions on success, or the
 * exact failure text with line and column. Whole replies go through suggest_reply_from_text, while
 * suggest_response_from_reader starts one level further in, at the root value, on a reader the
 * test creates. The expected results are written out by hand, with suggest() building the records.
 */
#include <gtest/gtest.h>

#include "dxtrade/push/suggest.hpp"
#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::parse;

// Arguments left out stay unset, so a row names only what its text provides. The id is a JSON
// value because replies give it as a string, a number or an object.
DxTradeSuggest suggest(std::optional<nlohmann::json> id, std::optional<std::string> name = {},
                       std::optional<double> tick = {}) {
  DxTradeSuggest s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.tickSize = tick;
  return s;
}

TEST(PushSuggest, Replies) {
  using List = std::vector<DxTradeSuggest>;
  // Objects may also be written as arrays: in [[[{"id":null}]]] the brackets are the reply, the
  // root and the list, and the null id ends up unset. Unknown keys such as x may repeat. Inside an
  // id the last value of a repeated key stays, so b is 2.
  const std::pair<std::string, List> cases[] = {
      {R"({"root":{"suggests":[{"id":"A","name":"Apple"},{"id":12345,"tickSize":1}]}})",
       {suggest("A", "Apple"), suggest(12345, {}, 1.0)}},
      {"{}", {}},
      {R"({"root":{}})", {}},
      {"[]", {}},
      {R"({"root":[]})", {}},
      {R"([[[{"id":null}]]])", {suggest(std::nullopt)}},
      {R"({"root":{"suggests":[{"id":{"b":1,"a":1,"b":2},"currency":"USD","x":{"y":[1]}}]}})",
       {suggest(parse(R"({"a":1,"b":2})"))}},
      {R"({"root":{"suggests":[{"x":1,"x":2,"name":"a"}]},"other":1,"other":2})",
       {suggest(std::nullopt, "a")}},
      {R"({"root":{"suggests":[["A","Apple"],["A","Apple"]]}})",
       {suggest("A", "Apple"), suggest("A", "Apple")}},
      {"{\"root\":{}} \n\t\r", {}},
  };
  for (const auto& [text, expected] : cases) {
    const auto reply = suggest_reply_from_text(text);
    // Fatal, because the next line reads the reply; it ends the test at the first row that fails.
    ASSERT_TRUE(reply.ok()) << text << ": " << reply.error().message;
    EXPECT_EQ(reply->root.suggests, expected) << text;
  }
}

TEST(PushSuggest, FailureTextsAndPositions) {
  // Columns count from 1 and restart on each line. In {"root":null} the null fills columns 9 to 12
  // and the message says 12; a repeated root key is reported where its closing quote stands, at
  // column 17.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"root":null})",
       "invalid type: null, expected struct MultiAssetRoot at line 1 column 12"},
      {R"("x")",
       "invalid type: string \"x\", expected struct MultiAssetSuggestResponse at line 1 column 3"},
      {"null", "invalid type: null, expected struct MultiAssetSuggestResponse at line 1 column 4"},
      {R"({"root":{"suggests":null}})",
       "invalid type: null, expected a sequence at line 1 column 24"},
      {R"({"root":{"suggests":{}}})", "invalid type: map, expected a sequence at line 1 column 22"},
      {R"({"root":{"suggests":[null]}})",
       "invalid type: null, expected struct DxTradeSuggest at line 1 column 25"},
      {R"({"root":{"suggests":[true]}})",
       "invalid type: boolean `true`, expected struct DxTradeSuggest at line 1 column 25"},
      {R"({"root":{"suggests":[{"name":5}]}})",
       "invalid type: integer `5`, expected a string at line 1 column 30"},
      {R"({"root":{"suggests":[{"tickSize":"0.01"}]}})",
       "invalid type: string \"0.01\", expected f64 at line 1 column 39"},
      {R"({"root":{"suggests":[{"name":"a","name":"b"}]}})",
       "duplicate field `name` at line 1 column 39"},
      {R"({"root":{},"root":{}})", "duplicate field `root` at line 1 column 17"},
      {R"({"root":{"suggests":[],"suggests":[]}})",
       "duplicate field `suggests` at line 1 column 33"},
      {R"({"root":{"suggests":[[1,"a","b","c","d",0.5,7]]}})",
       "trailing characters at line 1 column 45"},
      {R"({"root":{}}x)", "trailing characters at line 1 column 12"},
      {"{\n  \"root\": null\n}",
       "invalid type: null, expected struct MultiAssetRoot at line 2 column 14"},
      {R"({"root":)", "EOF while parsing a value at line 1 column 8"},
  };
  for (const auto& [text, message] : cases) {
    const auto reply = suggest_reply_from_text(text);
    ASSERT_FALSE(reply.ok()) << text;
    EXPECT_EQ(reply.error().message, message) << text;
  }
}

TEST(PushSuggest, ReaderStandsAtRoot) {
  json::Reader ok(R"([[{"name":"a"}]])");
  const auto root = suggest_response_from_reader(ok);
  ASSERT_TRUE(root.ok()) << root.error().message;
  EXPECT_EQ(root->suggests, std::vector<DxTradeSuggest>{suggest(std::nullopt, "a")});

  // The root takes one element in array form, its list, so the second one is reported at column 5,
  // where it begins.
  json::Reader two(R"([[],[]])");
  EXPECT_EQ(suggest_response_from_reader(two).error().message,
            "trailing characters at line 1 column 5");
  // Starting at the root also changes the text: the type expected is MultiAssetRoot, not the one
  // for the whole reply.
  json::Reader number("5");
  EXPECT_EQ(suggest_response_from_reader(number).error().message,
            "invalid type: integer `5`, expected struct MultiAssetRoot at line 1 column 1");
}

}  // namespace
}  // namespace tellaro::dxtrade
