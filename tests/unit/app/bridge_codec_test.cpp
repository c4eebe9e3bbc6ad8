// Values crossing the page bridge: the page's calls (JSON.stringify of each
// call's arguments) in, our JSON text of the outcomes out.
#include "app/shell/bridge_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace velmora::bridge {
namespace {

// The arguments of a single call as the page sends it.
Json args_of(const std::string& args_text) {
  const auto calls = decode_calls("[[1,\"m\"," + args_text + "]]");
  if (calls.size() != 1) throw std::runtime_error("not one call: " + args_text);
  return calls[0].args;
}

TEST(BridgeCalls, NumbersKeepTheirKind) {
  // As JSON.stringify writes them: a whole number has no fraction part.
  const Json args = args_of(R"([0, 42, -7, 1.5, -0.25, 9007199254740993, 1e-7])");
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

TEST(BridgeCalls, NestedValuesNullAndTextArriveAsSent) {
  const Json args =
      args_of(R"([{"p_name":"Åsa \"Q\" <b>","fee":300,"tags":[1,2.5,null,true,{"x":[]}]}, null, "", false])");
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

TEST(BridgeCalls, SeveralCallsKeepTheirIdsAndOrder) {
  const auto calls = decode_calls(R"([[3,"login",["DEMO"]],[4,"generate_phid",[]],[5,"open_slip",[{},{}]]])");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, 3);
  EXPECT_EQ(calls[0].method, "login");
  EXPECT_EQ(calls[0].args, Json::array({"DEMO"}));
  EXPECT_EQ(calls[1].method, "generate_phid");
  EXPECT_TRUE(calls[1].args.empty());
  EXPECT_EQ(calls[2].id, 5);
}

TEST(BridgeCalls, WhatIsNotACallIsLeftOut) {
  struct Case {
    const char* text;
    std::size_t calls;
  } cases[] = {
      {"", 0},
      {"[1,", 0},
      {R"({"id":1})", 0},
      {R"([[1,"login"]])", 0},               // no arguments
      {R"([[1,"login","DEMO"]])", 0},        // arguments not an array
      {R"([["1","login",[]]])", 0},          // id not a number
      {R"([[1.5,"login",[]]])", 0},          // id not whole
      {R"([[1,7,[]], [2,"login",[]]])", 1},  // method not text; the good one stays
  };
  for (const auto& c : cases) EXPECT_EQ(decode_calls(c.text).size(), c.calls) << c.text;
}

// An argument of `levels` arrays inside each other.
std::string nested_argument(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(BridgeCalls, ArgumentsNestedTooDeepRefuseTheirCallOnly) {
  // As JSON.stringify sends them: deeper than any page needs, far deeper
  // than a stack survives when the value is copied or written.
  const std::string text = "[[1,\"update_hospital_config\",[{\"hospital_name\":" + nested_argument(30000) +
                           "}]],[2,\"generate_phid\",[]],[3,\"login\",[" + nested_argument(200000) +
                           "]],[4,\"login\",[" + nested_argument(64) + "]]]";
  const auto calls = decode_calls(text);
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ(calls[i].id, static_cast<int>(i) + 1);
    EXPECT_EQ(calls[i].refusal, "the call's arguments nest deeper than 64 levels");
    EXPECT_TRUE(calls[i].args.is_null());
  }
  EXPECT_EQ(calls[0].method, "update_hospital_config");
  EXPECT_EQ(calls[2].method, "login");
  // The calls beside them run, and 64 levels are still an argument.
  for (std::size_t i : {1u, 3u}) EXPECT_EQ(calls[i].refusal, "") << i;
  EXPECT_EQ(calls[1].method, "generate_phid");
  EXPECT_EQ(calls[3].args, Json::array({Json::parse(nested_argument(64))}));
}

TEST(BridgeCalls, ATooDeepEntryThatIsNoCallIsLeftOut) {
  const std::string deep = nested_argument(100);
  for (const std::string& text : {"[[1,\"login\",[]," + deep + "]]", "[[" + deep + ",\"login\",[]]]",
                                  "[[1," + deep + ",[]]]", "[" + deep + "]"})
    EXPECT_TRUE(decode_calls(text).empty()) << text.substr(0, 40);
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

TEST(BridgeResults, OutcomesCarryTheResultOrTheMessage) {
  EXPECT_EQ(encode_outcome(7, true, encode_result(Json::parse(R"({"found":false})"))), R"([7,1,{"found":false}])");
  EXPECT_EQ(encode_outcome(8, true, "null"), "[8,1,null]");
  // A failure's message is text, quoted and escaped as JSON.
  EXPECT_EQ(encode_outcome(9, false, "save_booking: \"UNIQUE\" failed\n"),
            R"([9,0,"save_booking: \"UNIQUE\" failed\n"])");
}

TEST(BridgeResults, ValuesJsonCannotHoldDoNotFailTheCall) {
  // Not a number becomes null, as in the page's own JSON.
  EXPECT_EQ(encode_result(Json(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(encode_result(Json(std::numeric_limits<double>::infinity())), "null");
  // Broken UTF-8 from a database row is carried with U+FFFD in its place.
  EXPECT_EQ(encode_result(Json(std::string("ab\xff") + "c")),
            "\"ab\xEF\xBF\xBD"
            "c\"");
}

}  // namespace
}  // namespace velmora::bridge
