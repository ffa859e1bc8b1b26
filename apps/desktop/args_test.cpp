/*
 * Pins how a call's arguments become typed values or an exact failure text. Raw-body calls go
 * through percent_decode_header and read_raw_args, JSON calls through JsonArgs and read_args, and
 * call_args_from_request picks the form from the content type. JsonArgs holds a pointer to the
 * CallArgs it reads, so its tests keep that value in a named local. Failure texts are mostly
 * compared word for word, so a changed wording in the readers fails here.
 */
#include "apps/desktop/args.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

using nlohmann::json;

// An escape is taken whole or left whole: "%zz" keeps its three characters. Decoded bytes are
// joined before they are read as UTF-8, so ED 95 9C become one character, and the two bytes of
// "%E3%81", a cut three-byte sequence, give a single U+FFFD.
TEST(PercentDecodeHeader, DecodesEscapesAndKeepsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"%7B%22dir%22%3A%22a%22%7D", R"({"dir":"a"})"},
      {"%zz", "%zz"},
      {"%4", "%4"},            // fewer than two bytes after the percent sign
      {"ab%", "ab%"},
      {"%+A", "\n"},           // "+" and one digit, as integer parsing reads it
      {"%+g", "%+g"},
      {"%-1", "%-1"},
      {"%41%42", "AB"},
      {"%6a%6A", "jj"},
      {"%%41", "%A"},          // the first "%" stays, the second begins an escape
      {"a+b c", "a+b c"},      // "+" is not a blank here
      {"%ED%95%9C", "한"},
      {"%FF", "\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
      {"%E3%81", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_header(c.in), c.out) << c.in;
}

// Takes both parts by value and moves them in, so the result owns its bytes and headers and can be
// passed on as a temporary.
CallArgs raw(std::string body, HeaderList headers) { return RawBody{std::move(body), std::move(headers)}; }

// The header is sent as X-Miref-Args while kArgsHeader is lower case, so the name must match
// without regard to case. The explicit length keeps the body's leading zero byte, at which a plain
// C string would end.
TEST(ReadRawArgs, ReadsTheHeaderKeysAndKeepsTheBody) {
  // The arguments point into the call's body, so the call outlives them.
  const CallArgs call =
      raw(std::string("\0\x01bytes", 7), {{"X-Miref-Args", "%7B%22dir%22%3A%22a%22%2C%22name%22%3A%22%ED%95%9C.png%22%7D"}});
  auto args = read_raw_args(call, {"dir", "name"});
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->text("dir"), "a");
  EXPECT_EQ(args->text("name"), "한.png");
  EXPECT_EQ(*args->body, std::string("\0\x01bytes", 7));
}

// text() gives "" for an absent key and for one that holds a number or null. Valid JSON that is
// not an object is accepted as well, with both keys empty.
TEST(ReadRawArgs, MissingOrNonStringKeysAreEmpty) {
  struct Case {
    std::string header;
    std::string dir;
    std::string name;
  };
  const Case cases[] = {
      {"%7B%22name%22%3A%22x%22%7D", "", "x"},          // {"name":"x"}
      {"%7B%22dir%22%3A5%2C%22name%22%3Anull%7D", "", ""},  // {"dir":5,"name":null}
      {"%5B1%2C2%5D", "", ""},                           // [1,2]: not an object
      {"%22text%22", "", ""},
  };
  for (const Case& c : cases) {
    // The call is a temporary that ends with this statement. The texts are strings owned by the
    // result and can be read below; args->body would point into the destroyed call.
    auto args = read_raw_args(raw("b", {{"x-miref-args", c.header}}), {"dir", "name"});
    ASSERT_TRUE(args) << c.header << ": " << args.error();
    EXPECT_EQ(args->text("dir"), c.dir) << c.header;
    EXPECT_EQ(args->text("name"), c.name) << c.header;
  }
}

// One text stands for a call without raw bytes, the other for an args header that is missing or
// holds bytes that are not accepted. They are spelled out instead of taken from the constants in
// args.h, so an edited constant fails here.
TEST(ReadRawArgs, RefusesWhatCannotBeRead) {
  // A JSON body is refused before the header is looked at.
  EXPECT_EQ(read_raw_args(CallArgs(json{{"dir", "a"}}), {"dir"}).error(), "파일 내용을 받지 못했습니다");
  EXPECT_EQ(read_raw_args(raw("b", {}), {"dir"}).error(), "파일 정보를 받지 못했습니다");
  EXPECT_EQ(read_raw_args(raw("b", {{"x-other", "%7B%7D"}}), {"dir"}).error(), "파일 정보를 받지 못했습니다");
  // The same character that is accepted as %ED%95%9C is refused when its three bytes stand
  // unescaped in the header.
  EXPECT_EQ(read_raw_args(raw("b", {{"x-miref-args", "{\"dir\":\"\xED\x95\x9C\"}"}}), {"dir"}).error(),
            "파일 정보를 받지 못했습니다");
  // 0x7F is refused too, although it is below 0x80.
  EXPECT_EQ(read_raw_args(raw("b", {{"x-miref-args", "{\x7f}"}}), {"dir"}).error(), "파일 정보를 받지 못했습니다");
  // A tab is allowed in the header; the JSON reader decides what it makes of it.
  auto tabbed = read_raw_args(raw("b", {{"x-miref-args", "{\t\"dir\":\"a\"}"}}), {"dir"});
  // A tab between tokens is white space in JSON, so the object parses.
  ASSERT_TRUE(tabbed) << tabbed.error();
  EXPECT_EQ(tabbed->text("dir"), "a");
  // Not JSON after decoding: the reader's own text.
  auto broken = read_raw_args(raw("b", {{"x-miref-args", "%7Bdir"}}), {"dir"});
  // "%7Bdir" decodes to "{dir", which has an unquoted key. The checks ask for some text other than
  // the fixed one, so the JSON library's wording is not pinned.
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());
  EXPECT_NE(broken.error(), "파일 정보를 받지 못했습니다");
}

TEST(JsonArgs, ReadsKeysAndExplainsFailuresInTheShellsWords) {
  // The json library makes an object of a braced list whose items are all pairs starting with a
  // string. {"a", "b"} holds plain strings, so "paths" becomes an array.
  const CallArgs args(json{{"path", "a.md"}, {"count", 3}, {"explicit", true}, {"paths", {"a", "b"}}, {"none", nullptr}});
  JsonArgs reader("open_document", args);
  EXPECT_EQ(reader.required<std::string>("path").value(), "a.md");
  EXPECT_EQ(reader.required<std::uint32_t>("count").value(), 3u);
  EXPECT_EQ(reader.required<bool>("explicit").value(), true);
  EXPECT_EQ(reader.required<std::vector<std::string>>("paths").value(), (std::vector<std::string>{"a", "b"}));
  // A missing key and a null both succeed with an empty optional, which a caller can tell from a
  // failure.
  EXPECT_EQ(reader.optional<std::string>("missing").value(), std::nullopt);
  EXPECT_EQ(reader.optional<std::string>("none").value(), std::nullopt);
  EXPECT_EQ(reader.optional<std::string>("path").value(), std::optional<std::string>("a.md"));

  struct Case {
    std::string key;
    std::string error;
  };
  // Each row is read as a string. "missing" fails in the key lookup, while "none" is present, so
  // its null reaches the conversion and is reported as a wrong type.
  const Case failures[] = {
      {"missing", "invalid args `missing` for command `open_document`: command open_document missing required key missing"},
      {"none", "invalid args `none` for command `open_document`: invalid type: null, expected a string"},
      {"count", "invalid args `count` for command `open_document`: invalid type: integer `3`, expected a string"},
      {"explicit", "invalid args `explicit` for command `open_document`: invalid type: boolean `true`, expected a string"},
      {"paths", "invalid args `paths` for command `open_document`: invalid type: sequence, expected a string"},
  };
  for (const Case& c : failures) EXPECT_EQ(reader.required<std::string>(c.key).error(), c.error) << c.key;
  EXPECT_EQ(reader.required<bool>("path").error(),
            "invalid args `path` for command `open_document`: invalid type: string \"a.md\", expected a boolean");
  // optional() forgives absence, not a wrong type: a present string read as a boolean fails just
  // as with required().
  EXPECT_EQ(reader.optional<bool>("path").error(),
            "invalid args `path` for command `open_document`: invalid type: string \"a.md\", expected a boolean");
}

// An integer outside the range is an "invalid value": -1 is below zero and 5000000000 is above the
// u32 maximum of 4294967295. A fraction read as an integer is an "invalid type". A list fails with
// the message of its bad item under the list's own key.
TEST(JsonArgs, NumbersOutOfRangeAndListsWithWrongItems) {
  const CallArgs args(json{{"neg", -1}, {"big", 5000000000ULL}, {"half", 1.5}, {"mixed", json::array({"a", 1})}});
  JsonArgs reader("x", args);
  EXPECT_EQ(reader.required<std::uint32_t>("neg").error(), "invalid args `neg` for command `x`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(reader.required<std::uint32_t>("big").error(),
            "invalid args `big` for command `x`: invalid value: integer `5000000000`, expected u32");
  EXPECT_EQ(reader.required<std::uint64_t>("big").value(), 5000000000ULL);
  EXPECT_EQ(reader.required<std::int64_t>("half").error(), "invalid args `half` for command `x`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(reader.required<std::vector<std::string>>("mixed").error(),
            "invalid args `mixed` for command `x`: invalid type: integer `1`, expected a string");
}

TEST(JsonArgs, ABytesPayloadFailsAtTheFirstKey) {
  const CallArgs args(RawBody{"bytes", {}});
  JsonArgs reader("open_document", args);
  EXPECT_EQ(reader.required<std::string>("path").error(),
            "invalid args `path` for command `open_document`: command open_document expected a value for key path "
            "but the IPC call used a bytes payload");
  // A bytes payload is not treated as an absent key, so optional() fails instead of returning an
  // empty value.
  EXPECT_FALSE(reader.optional<std::string>("path"));
}

// An array is not a failure of its own kind; the lookup finds no key in it and required() reports
// the key as missing.
TEST(JsonArgs, ANonObjectHasNoKeys) {
  const CallArgs args(json::array({1, 2}));
  EXPECT_EQ(JsonArgs("c", args).required<std::string>("k").error(),
            "invalid args `k` for command `c`: command c missing required key k");
}

// Both "event" (missing) and "detail" (a number) would fail. read_args fills its tuple from a
// braced list, which is evaluated left to right, and skips the reads after the first failure, so
// the error names "event".
TEST(ReadArgs, StopsAtTheFirstFailureInTableOrder) {
  const CallArgs args(json{{"level", "info"}, {"detail", 5}});
  auto read = read_args<std::string, std::string, std::string>(JsonArgs("log_event", args), "level", "event", "detail");
  EXPECT_EQ(read.error(), "invalid args `event` for command `log_event`: command log_event missing required key event");
  const CallArgs good(json{{"level", "info"}, {"event", "e"}, {"detail", "d"}});
  auto ok = read_args<std::string, std::string, std::string>(JsonArgs("log_event", good), "level", "event", "detail");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<2>(*ok), "d");
}

TEST(ParseVaultPaths, KeepsOrderAndStopsAtTheFirstBadPath) {
  // An empty list is a success with no paths.
  EXPECT_TRUE(parse_vault_paths({}).value().empty());
  auto paths = parse_vault_paths({"a.md", "b/c.png"});
  ASSERT_TRUE(paths);
  ASSERT_EQ(paths->size(), 2u);
  EXPECT_EQ((*paths)[1].str(), "b/c.png");
  auto bad = parse_vault_paths({"a.md", "/x", "../y"});
  ASSERT_FALSE(bad);
  // The expected text comes from parse_vault_path itself, so this pins which path is reported,
  // "/x" and not the later "../y", without repeating the wording.
  EXPECT_EQ(bad.error(), error_text(parse_vault_path("/x").error()));
  EXPECT_NE(bad.error().find("/x"), std::string::npos);
}

TEST(CallArgsFromRequest, ChoosesJsonOrRawByContentType) {
  auto object = call_args_from_request("application/json", R"({"a":1})", {});
  ASSERT_TRUE(object);
  EXPECT_EQ(std::get<json>(*object), (json{{"a", 1}}));
  // An empty body without a content type reads as {}, so a command without arguments needs no
  // body.
  auto empty = call_args_from_request("", "", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<json>(*empty), json::object());
  // Letter case and the parameter after ";" do not affect the choice. The body is no valid JSON,
  // which shows that raw bytes are not parsed.
  auto bytes = call_args_from_request("Application/Octet-Stream; x=y", std::string("\0{", 2), {{"x-miref-args", "%7B%7D"}});
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(std::holds_alternative<RawBody>(*bytes));
  EXPECT_EQ(std::get<RawBody>(*bytes).bytes, std::string("\0{", 2));
  EXPECT_EQ(std::get<RawBody>(*bytes).headers.size(), 1u);
  EXPECT_FALSE(call_args_from_request("application/json", "{", {}));
}

}  // namespace
}  // namespace mf
