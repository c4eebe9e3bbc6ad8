// Values crossing the page bridge: the page's JSON.stringify of the argument
// array in, our JSON text out.
#include "app/shell/bridge_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::bridge {
namespace {

TEST(BridgeArguments, NumbersKeepTheirKind) {
  // As JSON.stringify writes them: a whole number has no fraction part.
  const Json args = decode_arguments("m", R"([0, 42, -7, 1.5, -0.25, 9007199254740993, 1e-7])");
  ASSERT_EQ(args.size(), 7u);
  for (int i : {0, 1, 2}) EXPECT_TRUE(args[i].is_number_integer()) << i;
  EXPECT_EQ(args[1].get<int>(), 42);
  EXPECT_EQ(args[2].get<int>(), -7);
  EXPECT_TRUE(args[3].is_number_float());
  EXPECT_DOUBLE_EQ(args[3].get<double>(), 1.5);
  EXPECT_TRUE(args[4].is_number_float());
  EXPECT_TRUE(args[5].is_number_integer());
  EXPECT_TRUE(args[6].is_number_float());
}

TEST(BridgeArguments, NestedValuesNullAndTextArriveAsSent) {
  const Json args = decode_arguments(
      "save", R"([{"p_name":"Åsa \"Q\" <b>","fee":300,"tags":[1,2.5,null,true,{"x":[]}]}, null, "", false])");
  const Json& o = args[0];
  ASSERT_TRUE(o.is_object());
  // Members keep their order.
  EXPECT_EQ(o.begin().key(), "p_name");
  EXPECT_EQ(o["p_name"], "Åsa \"Q\" <b>");
  EXPECT_TRUE(o["fee"].is_number_integer());
  EXPECT_EQ(o["tags"], Json::parse(R"([1,2.5,null,true,{"x":[]}])"));
  EXPECT_TRUE(o["tags"][1].is_number_float());
  EXPECT_TRUE(args[1].is_null());
  EXPECT_EQ(args[2], "");
  EXPECT_EQ(args[3], false);
}

TEST(BridgeArguments, TextThatIsNotAnArrayIsRefusedNamingTheMethod) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"a":1})", "login: the arguments must be an array"},
      {"\"DEMO\"", "login: the arguments must be an array"},
      {"[1,", "login: the arguments are not valid JSON"},
      {"", "login: the arguments are not valid JSON"},
  };
  for (const auto& c : cases) {
    try {
      decode_arguments("login", c.text);
      ADD_FAILURE() << c.text;
    } catch (const ApiError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

TEST(BridgeResults, ValuesAreWrittenAsTheirJsonText) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {Json(nullptr), "null"},
      {Json(7), "7"},
      {Json(-12), "-12"},
      {Json(2.5), "2.5"},
      {Json(true), "true"},
      {Json("PDF Generated Successfully"), "\"PDF Generated Successfully\""},
      {Json::parse(R"({"found":true,"history":[{"fee":100,"avg":1.25}],"name":null})"),
       R"({"found":true,"history":[{"fee":100,"avg":1.25}],"name":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_result(c.value), c.text);
}

TEST(BridgeResults, WholeNumbersStayIntegersAndFractionsRoundTrip) {
  const Json back = Json::parse(encode_result(Json::array({3, 0.1, 1e300})));
  EXPECT_TRUE(back[0].is_number_integer());
  EXPECT_DOUBLE_EQ(back[1].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(back[2].get<double>(), 1e300);
}

TEST(BridgeResults, ValuesJsonCannotHoldDoNotFailTheCall) {
  // Not a number becomes null, as in the page's own JSON.
  EXPECT_EQ(encode_result(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(encode_result(Json(std::numeric_limits<double>::infinity())), "null");
  // Broken UTF-8 from a database row is carried with U+FFFD in its place.
  EXPECT_EQ(encode_result(Json(std::string("ab\xff") + "c")), "\"ab\xEF\xBF\xBD" "c\"");
}

}  // namespace
}  // namespace velmora::bridge
