#include "core/base/json.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWriters, PrettySortedLayout) {
  json v = json::object();
  v["schemaVersion"] = 1;
  v["computerName"] = "내 \"PC\"\\/";
  v["B"] = json::array({1, "x", json::object(), json::array()});
  v["a"] = {{"z", nullptr}, {"y", false}};
  v["\xC3\xA9"] = json::object();
  v["empty"] = json::array();
  v["ctl"] = std::string("\b\f\n\r\t\x01\x1f\x7f", 8);
  v["neg"] = -12;
  EXPECT_EQ(json_pretty_sorted(v),
            "{\n"
            "  \"B\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"y\": false,\n"
            "    \"z\": null\n"
            "  },\n"
            "  \"computerName\": \"내 \\\"PC\\\"\\\\/\",\n"
            "  \"ctl\": \"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\n"
            "  \"empty\": [],\n"
            "  \"neg\": -12,\n"
            "  \"schemaVersion\": 1,\n"
            "  \"\xC3\xA9\": {}\n"
            "}\n");
  EXPECT_EQ(json_pretty_sorted(json::object()), "{}\n");
}

TEST(JsonWriters, PrettyOrderedKeepsDeclaredOrderWithoutFinalLineFeed) {
  ordered_json meta = ordered_json::object();
  meta["version"] = 1;
  meta["kind"] = "recovery_point";
  meta["doc"] = "노트/a.md";
  meta["len"] = 3;
  meta["created_ms"] = -5;
  meta["resolved_ms"] = nullptr;
  meta["sha256"] = "ab";
  EXPECT_EQ(json_pretty_ordered(meta),
            "{\n"
            "  \"version\": 1,\n"
            "  \"kind\": \"recovery_point\",\n"
            "  \"doc\": \"노트/a.md\",\n"
            "  \"len\": 3,\n"
            "  \"created_ms\": -5,\n"
            "  \"resolved_ms\": null,\n"
            "  \"sha256\": \"ab\"\n"
            "}");
}

TEST(JsonWriters, CompactHasNoWhiteSpace) {
  json v = {{"version", 1}, {"before", "a b"}, {"after", "줄\n"}, {"list", {1, 2}}};
  EXPECT_EQ(json_compact(v), "{\"after\":\"줄\\n\",\"before\":\"a b\",\"list\":[1,2],\"version\":1}");
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotThrown) {
  json v = {{"k", std::string("a\xFF")}};
  EXPECT_EQ(json_compact(v), "{\"k\":\"a\xEF\xBF\xBD\"}");
  EXPECT_EQ(json_pretty_sorted(v), "{\n  \"k\": \"a\xEF\xBF\xBD\"\n}\n");
}

TEST(JsonStrict, AcceptsPlainJsonKeepingNumberKinds) {
  auto v = parse_json_strict(" \r\n\t{\"i\": 1, \"n\": -1, \"u\": 18446744073709551615, \"f\": 1.0,"
                             " \"e\": 1e2, \"s\": \"1\", \"z\": null, \"a\": [{\"x\": 1}, {\"x\": 2}],"
                             " \"o\": {\"x\": {\"x\": 3}}} \r\n\t");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_FALSE((*v)["i"].is_number_float());
  EXPECT_TRUE((*v)["n"].is_number_integer());
  EXPECT_EQ((*v)["n"].get<std::int64_t>(), -1);
  EXPECT_TRUE((*v)["u"].is_number_unsigned());
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_TRUE((*v)["s"].is_string());
  EXPECT_TRUE((*v)["z"].is_null());
  EXPECT_EQ((*v)["o"]["x"]["x"], 3);
}

TEST(JsonStrict, Refusals) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"bom", "\xEF\xBB\xBF{}"},
      {"duplicate top-level key", "{\"a\": 1, \"a\": 1}"},
      {"duplicate nested key", "{\"a\": {\"x\": 1, \"y\": 2, \"x\": 3}}"},
      {"duplicate spelled with an escape", "{\"a\": 1, \"\\u0061\": 2}"},
      {"duplicate in array element", "[{\"k\": 1}, {\"k\": 1, \"k\": 2}]"},
      {"trailing text", "{} x"},
      {"second value", "{}{}"},
      {"trailing comma", "{\"a\": 1,}"},
      {"empty text", ""},
      {"white space only", "  \n"},
      {"comment", "/* c */ {}"},
      {"single quotes", "{'a': 1}"},
      {"invalid utf-8 in string", "{\"a\": \"\xFF\"}"},
      {"lone surrogate escape", "{\"a\": \"\\ud800\"}"},
      {"control character in string", "{\"a\": \"x\ty\"}"},
      {"nan", "NaN"},
      {"embedded nul", std::string("{}\0", 3)},
      {"nul inside a string", std::string("{\"a\": \"x\0y\"}", 12)},
      {"too deep", std::string(129, '[') + std::string(129, ']')},
  };
  for (const auto& c : cases) {
    auto v = parse_json_strict(c.text);
    EXPECT_FALSE(v.has_value()) << c.name;
    if (!v) {
      EXPECT_FALSE(v.error().empty()) << c.name;
    }
    EXPECT_FALSE(parse_json_strict_ordered(c.text).has_value()) << c.name;
  }
  EXPECT_EQ(parse_json_strict("{\"a\": 1, \"a\": 2}").error(), "duplicate key \"a\"");
}

TEST(JsonStrict, SameKeyInSiblingObjectsAndDepthLimitBoundary) {
  EXPECT_TRUE(parse_json_strict("{\"a\": {\"x\": 1}, \"b\": {\"x\": 2}, \"x\": 0}").has_value());
  EXPECT_TRUE(parse_json_strict(std::string(128, '[') + std::string(128, ']')).has_value());
}

TEST(JsonStrict, OrderedParseKeepsTextOrder) {
  auto v = parse_json_strict_ordered("{\"z\": 1, \"a\": {\"y\": 2, \"b\": 3}}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(json_pretty_ordered(*v), "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": 2,\n    \"b\": 3\n  }\n}");
}

TEST(JsonMembers, IntegerOneAndStringMembers) {
  auto parsed = parse_json_strict(R"({"one":1,"minus":-1,"float":1.0,"exp":1e0,"text":"1","big":18446744073709551615})");
  ASSERT_TRUE(parsed);
  const nlohmann::json& o = *parsed;
  EXPECT_TRUE(json_is_integer_one(o["one"]));
  for (const char* key : {"minus", "float", "exp", "text", "big"}) EXPECT_FALSE(json_is_integer_one(o[key])) << key;

  ASSERT_NE(json_string_member(o, "text"), nullptr);
  EXPECT_EQ(*json_string_member(o, "text"), "1");
  EXPECT_EQ(json_string_member(o, "one"), nullptr);
  EXPECT_EQ(json_string_member(o, "missing"), nullptr);
}

}  // namespace
}  // namespace mf
