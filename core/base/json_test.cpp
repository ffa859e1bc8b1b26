/*
 * Pins the exact text the JSON writers produce and which texts the strict parsers accept or
 * refuse. Writer tests compare whole strings, so key order, indentation, escapes and the final
 * line feed are all fixed by them. Parsing tries a quick reader first and falls back to nlohmann's
 * parser, and the two must never disagree. Several inputs therefore sit where one hands over to
 * the other, with nlohmann's own parse and dump as the reference.
 */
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
  // A braced list whose elements are all pairs starting with a string becomes an object, not an
  // array of arrays. "z" is given before "y" so that the output shows nested objects are sorted
  // too.
  v["a"] = {{"z", nullptr}, {"y", false}};
  // The key's first byte, 0xC3, must compare as unsigned: it then follows "schemaVersion" (0x73).
  // A signed comparison would put it first.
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
  // The inner {1, 2} does not start with a string, so it becomes an array, while the outer pairs
  // make an object.
  json v = {{"version", 1}, {"before", "a b"}, {"after", "줄\n"}, {"list", {1, 2}}};
  EXPECT_EQ(json_compact(v), "{\"after\":\"줄\\n\",\"before\":\"a b\",\"list\":[1,2],\"version\":1}");
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotThrown) {
  // 0xFF can occur nowhere in UTF-8, so it comes out as EF BF BD, the encoding of U+FFFD. With
  // nlohmann's default error handler the dump would throw.
  json v = {{"k", std::string("a\xFF")}};
  EXPECT_EQ(json_compact(v), "{\"k\":\"a\xEF\xBF\xBD\"}");
  EXPECT_EQ(json_pretty_sorted(v), "{\n  \"k\": \"a\xEF\xBF\xBD\"\n}\n");
}

TEST(JsonStrict, AcceptsPlainJsonKeepingNumberKinds) {
  // The first number makes the quick reader give up, so this text exercises the full parse.
  // 18446744073709551615 is 2^64 - 1, which fits only the unsigned kind.
  auto v = parse_json_strict(" \r\n\t{\"i\": 1, \"n\": -1, \"u\": 18446744073709551615, \"f\": 1.0,"
                             " \"e\": 1e2, \"s\": \"1\", \"z\": null, \"a\": [{\"x\": 1}, {\"x\": 2}],"
                             " \"o\": {\"x\": {\"x\": 3}}} \r\n\t");
  ASSERT_TRUE(v.has_value()) << v.error();
  // is_number_integer also holds for values stored as unsigned, which is how nlohmann keeps a
  // non-negative integer.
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
  // Whatever the quick reader turns down is tried again by the full parse, so a bad text must fail
  // there as well. The byte-order mark is caught before both, and a NUL between them. The NUL
  // cases pass explicit lengths, since a plain literal would be cut at the first NUL.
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
      {"too deep in objects", [] {
         std::string t;
         // 129 levels is one past the limit of 128. Objects need their own case because they are
         // entered through different code than arrays.
         for (int i = 0; i < 129; ++i) t += "{\"a\":";
         return t + "null" + std::string(129, '}');
       }()},
      {"lone low surrogate escape", "[\"\\udc00\"]"},
      {"high surrogate before a letter", "[\"\\ud800\\u0041\"]"},
      {"high surrogate at the end", "[\"\\ud800\"]"},
      {"unknown escape", "[\"\\x\"]"},
      {"short unicode escape", "[\"\\u12\"]"},
      {"backslash at the end", "[\"\\"},
      {"unterminated string", "[\"abc"},
      {"overlong utf-8", "[\"\xC0\xAF\"]"},
      {"encoded surrogate", "[\"\xED\xA0\x80\"]"},
      {"beyond U+10FFFF", "[\"\xF4\x90\x80\x80\"]"},
      {"cut sequence before a quote", "[\"\xEA\xB0\"]"},
      {"long string, bad byte late", "[\"" + std::string(40, 'a') + "\xFF\"]"},
      {"cut literal", "[tru]"},
      {"literal with letters", "[truex]"},
      {"missing comma", "[true false]"},
      {"missing colon", "{\"a\" null}"},
      {"key not a string", "{a: null}"},
      {"unclosed object", "{\"a\": null"},
      {"unclosed array", "[null,"},
  };
  for (const auto& c : cases) {
    auto v = parse_json_strict(c.text);
    EXPECT_FALSE(v.has_value()) << c.name;
    if (!v) {
      EXPECT_FALSE(v.error().empty()) << c.name;
    }
    // The ordered parser is a separate template instance with another object type, so its
    // duplicate check is tested on its own.
    EXPECT_FALSE(parse_json_strict_ordered(c.text).has_value()) << c.name;
  }
  // Callers see the key in the message, so the wording is part of what is tested.
  EXPECT_EQ(parse_json_strict("{\"a\": 1, \"a\": 2}").error(), "duplicate key \"a\"");
}

// The reader takes the strings, literals and containers of a page's arguments a run at a time; what
// it gives must be what the JSON reader gives, member order included.
TEST(JsonStrict, ValuesEqualTheJsonReaders) {
  std::string many = "{";
  // 300 members exceed the quick reader's limit of 256. It gives up at the 257th, and the full
  // parse must still deliver them all.
  for (int i = 0; i < 300; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
  many += "}";
  // Run lengths fall off the 8- and 16-byte block sizes: 37 is two blocks of 16 plus 5, so the
  // first escape is met in the middle of a block. The lengths 15 and 16 fall on either side of a
  // block's edge.
  const std::string long_text = std::string(37, 'x') + "\\n\\\"" + std::string(15, 'y') + "\\t가나다\\/" +
                                std::string(16, 'z') + "\\\\" + "😀" + std::string(3, 'w');
  const std::string texts[] = {
      "{\"text\":\"\",\"explicit\":false}",
      " \r\n\t{ \"text\" : \"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\" , \"on\" : true } \n",
      "{\"u\":\"\\u00e9\\u00E9\\uAC00\\ud83d\\ude00\\u0000\\u001f\",\"raw\":\"é가😀\x7f\"}",
      "[\"" + long_text + "\"," + "\"" + std::string(100, 'q') + "\",null,[],{},[[{\"a\":[true]}]]]",
      "{\"z\":null,\"a\":{\"y\":\"1\",\"b\":[false]}}",
      std::string(128, '[') + std::string(128, ']'),
      many,
      "{\"n\":1,\"s\":\"x\",\"f\":-2.5e3}",
      "\"only a string\"",
      "true",
  };
  for (const std::string& text : texts) {
    auto got = parse_json_strict(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
    EXPECT_EQ(*got, json::parse(text)) << text;
    auto ordered = parse_json_strict_ordered(text);
    ASSERT_TRUE(ordered.has_value()) << text;
    // Dumps are compared because the member order shows in the text.
    EXPECT_EQ(ordered->dump(), ordered_json::parse(text).dump()) << text;
  }
}

TEST(JsonWriters, CompactTextEqualsTheWriter) {
  ordered_json nested = ordered_json::object();
  // The NUL is appended separately, since a string built from a literal alone would end at it.
  nested["z"] = std::string("\b\f\n\r\t\x01\x1f\x7f\"\\/") + std::string(1, '\0');
  nested["a"] = ordered_json::array({1, -2, 3.5, 18446744073709551615ULL, nullptr, true, ordered_json::object(),
                                      ordered_json::array()});
  // The literal is split because a hex escape takes every hex digit that follows, and "e" would be
  // read as part of it. The bad byte in a key shows that keys get the same replacement as values.
  nested[std::string("k\xFF" "ey")] = std::string("bad \xC0\xAF and \xED\xA0\x80 here");
  nested["long"] = std::string(40, 'a') + "\n" + std::string(20, 'b') + "가나다" + std::string(17, '"') + "😀";
  // The bad byte comes after 33 plain ones, when the opening quote is already in the output. The
  // writer must drop that quote before handing the whole text to json_compact.
  nested["late bad byte"] = std::string(33, 'c') + "\xFE";
  const ordered_json values[] = {
      nested,
      ordered_json::object(),
      ordered_json::array(),
      ordered_json("줄\n"),
      ordered_json(nullptr),
      ordered_json(-0.0),
      ordered_json::array({nested, ordered_json::array({nested})}),
  };
  for (const ordered_json& value : values) {
    EXPECT_EQ(json_compact_text(value), value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
}

TEST(JsonStrict, SameKeyInSiblingObjectsAndDepthLimitBoundary) {
  // Keys are tracked per open object, so "x" may recur in siblings and in the parent.
  EXPECT_TRUE(parse_json_strict("{\"a\": {\"x\": 1}, \"b\": {\"x\": 2}, \"x\": 0}").has_value());
  // Exactly 128 levels must pass; the refusals cover 129.
  EXPECT_TRUE(parse_json_strict(std::string(128, '[') + std::string(128, ']')).has_value());
}

TEST(JsonStrict, OrderedParseKeepsTextOrder) {
  auto v = parse_json_strict_ordered("{\"z\": 1, \"a\": {\"y\": 2, \"b\": 3}}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(json_pretty_ordered(*v), "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": 2,\n    \"b\": 3\n  }\n}");
}

TEST(JsonMembers, IntegerOneAndStringMembers) {
  // "big" is 2^64 - 1, which would turn into -1 if read as signed, so the unsigned kind is tested
  // first.
  auto parsed = parse_json_strict(R"({"one":1,"minus":-1,"float":1.0,"exp":1e0,"text":"1","big":18446744073709551615})");
  ASSERT_TRUE(parsed);
  const nlohmann::json& o = *parsed;
  EXPECT_TRUE(json_is_integer_one(o["one"]));
  for (const char* key : {"minus", "float", "exp", "text", "big"}) EXPECT_FALSE(json_is_integer_one(o[key])) << key;

  // An assertion rather than an expectation, because the next line dereferences the pointer.
  ASSERT_NE(json_string_member(o, "text"), nullptr);
  EXPECT_EQ(*json_string_member(o, "text"), "1");
  EXPECT_EQ(json_string_member(o, "one"), nullptr);
  EXPECT_EQ(json_string_member(o, "missing"), nullptr);
}

}  // namespace
}  // namespace mf
