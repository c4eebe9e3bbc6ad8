// JSON from outside read with a bound on its nesting.
#include "common/json_bounds.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// `levels` arrays inside each other around `inner`: "[[[inner]]]".
std::string nested_arrays(std::size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// `levels` objects inside each other, each the member "a" of the one around it.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += i + 1 < levels ? "{\"a\":" : "{";
  return text + std::string(levels, '}');
}

TEST(JsonDepth, CountsLevelsOfArraysAndObjects) {
  struct Case {
    const char* text;
    std::size_t depth;
  } cases[] = {
      {"7", 0},
      {R"("text")", 0},
      {"null", 0},
      {"[]", 1},
      {"{}", 1},
      {R"([1,"a",null])", 1},
      {R"([[1]])", 2},
      {R"({"a":{"b":[]}})", 3},
      // The deepest branch counts, wherever it stands.
      {R"([1,{"x":[2,[3]]},[],{}])", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth(Json::parse(c.text)), c.depth) << c.text;
  EXPECT_EQ(json_depth(parse_json_bounded(nested_arrays(64))), 64u);
}

TEST(JsonBounded, ReadsWhatJsonParseReads) {
  const std::string text = R"({"z":1,"a":[1.5,-2,18446744073709551615,"\u00e5",true,null,{}],"z":{"k":"last"}})";
  const Json value = parse_json_bounded(text);
  EXPECT_EQ(value, Json::parse(text));
  // Members in the order read; a repeated key keeps its place and its last value.
  EXPECT_EQ(value.dump(), Json::parse(text).dump());
  EXPECT_EQ(value.begin().key(), "z");
  EXPECT_TRUE(value["a"][2].is_number_unsigned());
}

TEST(JsonBounded, NestingUpToTheLimitIsReadAndBeyondItRefused) {
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {nested_arrays(64, "1"), true},
      {nested_objects(64), true},
      {nested_arrays(65), false},
      {nested_objects(65), false},
      {"[1,{\"a\":" + nested_arrays(64) + "}]", false},
      // Far deeper than any stack would take if it were built.
      {nested_arrays(300000), false},
      {nested_objects(100000), false},
  };
  for (const auto& c : cases) {
    if (c.read) {
      EXPECT_NO_THROW(parse_json_bounded(c.text)) << c.text.substr(0, 80);
    } else {
      try {
        parse_json_bounded(c.text);
        ADD_FAILURE() << "read: " << c.text.substr(0, 80);
      } catch (const JsonTooDeep& e) {
        EXPECT_STREQ(e.what(), "the JSON text nests deeper than 64 levels");
      }
    }
  }
  EXPECT_NO_THROW(parse_json_bounded(nested_arrays(3), 3));
  EXPECT_THROW(parse_json_bounded(nested_arrays(4), 3), JsonTooDeep);
}

TEST(JsonBounded, TextThatIsNotJsonFailsAsTheParserSaysIt) {
  for (const char* text : {"", "[1,", R"({"a" 1})", "[1] x", "\xff"}) {
    std::string expected;
    try {
      const Json read = Json::parse(text);
      ADD_FAILURE() << "Json::parse read: " << read.dump();
    } catch (const Json::parse_error& e) {
      expected = e.what();
    }
    try {
      parse_json_bounded(text);
      ADD_FAILURE() << "read: " << text;
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

TEST(JsonCutting, TooDeepPartsBecomeNullAndTheirElementsAreNamed) {
  const std::string deep = nested_arrays(10);
  const JsonCut read = parse_json_cut("[[1,\"a\"]," + deep + ",{\"k\":2},[3," + deep + "," + deep + "]]", 5);
  ASSERT_TRUE(read.value.is_array());
  EXPECT_TRUE(read.cut);
  EXPECT_EQ(read.cut_elements, (std::vector<std::size_t>{1, 3}));
  // Elements that were not too deep arrive whole, in their places.
  EXPECT_EQ(read.value[0], Json::parse(R"([1,"a"])"));
  EXPECT_EQ(read.value[2], Json::parse(R"({"k":2})"));
  // A cut part stands as null at the level where the limit was reached.
  EXPECT_EQ(json_depth(read.value[1]), 4u);
  EXPECT_EQ(read.value[3][0], 3);
  EXPECT_EQ(read.value[3].size(), 3u);
}

TEST(JsonCutting, NothingCutAndNotJson) {
  const JsonCut whole = parse_json_cut(R"([[1,"m",[{"a":[]}]]])", 5);
  EXPECT_FALSE(whole.cut);
  EXPECT_TRUE(whole.cut_elements.empty());
  EXPECT_EQ(whole.value, Json::parse(R"([[1,"m",[{"a":[]}]]])"));

  EXPECT_TRUE(parse_json_cut("[[1,", 5).value.is_discarded());
  // Not JSON after a cut part: still not JSON.
  EXPECT_TRUE(parse_json_cut(nested_arrays(20) + ",", 5).value.is_discarded());

  // A cut in a value that is not an array names no elements.
  const JsonCut object = parse_json_cut(nested_objects(20), 5);
  EXPECT_TRUE(object.cut);
  EXPECT_TRUE(object.cut_elements.empty());
}

}  // namespace
}  // namespace velmora
