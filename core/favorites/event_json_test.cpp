/*
 * Checks the shared event reader from three sides: numbers beyond the range of a double must
 * become infinities exactly where they stood, the detour that makes this possible must not loosen
 * the strict JSON rules, and the three member getters must fall back to 0, an empty list or "".
 * The getters are fed from parse_event_json, so they also meet the infinities it puts back.
 */
#include "core/favorites/event_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace mf {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(EventJson, NumbersTooLargeForADoubleReadAsInfinityInTheirPlace) {
  const std::string huge_integer = "1" + std::string(400, '0');
  // Genuine nulls are mixed in because the reader finds its substitutes again by counting nulls:
  // 1e400 is null 1, -1E+999 is null 3 and 0.5e309 is null 5. A count that slipped by one would
  // turn a real null into an infinity.
  auto parsed = parse_event_json(R"({"a":[null,1e400,null,-1E+999],"b":null,"c":{"d":0.5e309,"e":"1e999"},)"
                                 R"("f":1.5,"g":1.7976931348623157e308,"h":)" + huge_integer +
                                 R"(,"i":1e-400,"j":-0e99999,"k":"q\"1e999\\","l":-)" + huge_integer + "}");
  ASSERT_TRUE(parsed) << parsed.error();
  const nlohmann::json& v = *parsed;
  EXPECT_TRUE(v["a"][0].is_null());
  EXPECT_TRUE(v["a"][1].is_number_float());
  EXPECT_EQ(v["a"][1].get<double>(), kInf);
  EXPECT_TRUE(v["a"][2].is_null());
  EXPECT_EQ(v["a"][3].get<double>(), -kInf);
  EXPECT_TRUE(v["b"].is_null());
  EXPECT_EQ(v["c"]["d"].get<double>(), kInf);
  EXPECT_EQ(v["c"]["e"], "1e999");
  EXPECT_EQ(v["f"].get<double>(), 1.5);
  EXPECT_EQ(v["g"].get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(v["h"].get<double>(), kInf);
  EXPECT_EQ(v["i"].get<double>(), 0.0);  // too small is only rounded
  EXPECT_EQ(v["j"].get<double>(), 0.0);
  EXPECT_EQ(v["k"], "q\"1e999\\");
  EXPECT_EQ(v["l"].get<double>(), -kInf);
}

TEST(EventJson, EverythingElseIsAsStrictAsBefore) {
  // In 01e999 the scan sees two numbers, 0 and 1e999, so the rewritten text holds 0null, which the
  // parser still refuses.
  for (const char* text : {R"({"a":01e999})", R"({"a":1e999,"a":1})", "\xEF\xBB\xBF{\"a\":1e999}",
                           R"({"a":1e999} x)", R"({"a":1e999)", R"({"a":-})", R"({"a":1.e999})", ""}) {
    EXPECT_FALSE(parse_event_json(text)) << text;
  }
  EXPECT_TRUE(parse_event_json(R"({"a":1e999} )"));
}

TEST(EventJson, LenientMembers) {
  struct Case {
    const char* text;
    std::int64_t created_at;
    std::vector<std::string> based_on;
    std::string device;
  };
  const Case cases[] = {
      {R"({"createdAt":12,"basedOn":["a",1e400,null,"b"],"device":"phone"})", 12, {"a", "b"}, "phone"},
      {R"({"createdAt":1e400})", 0, {}, ""},
      {R"({"createdAt":-1e400,"basedOn":"a","device":1e400})", 0, {}, ""},
      {R"({"createdAt":12.0,"basedOn":{"a":"b"},"device":null})", 0, {}, ""},
      {R"({"createdAt":9223372036854775808})", 0, {}, ""},
      {R"({"createdAt":-9223372036854775808})", std::numeric_limits<std::int64_t>::min(), {}, ""},
      {R"({})", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_event_json(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(event_created_at(*parsed), c.created_at);
    EXPECT_EQ(event_based_on(*parsed), c.based_on);
    EXPECT_EQ(event_device(*parsed), c.device);
  }
}

}  // namespace
}  // namespace mf
