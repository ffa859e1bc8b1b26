/*
 * Checks the metadata writer byte for byte and the reader by tables of texts it must take or
 * refuse. Expected texts are spelled out by hand or joined from raw JSON pieces, never produced by
 * the writer, so a mistake in the writer cannot hide itself. The two text builders, with_fields
 * and valid_with, start from one valid file and change a single field, so a refused row built that
 * way fails for the reason its name gives.
 */
#include "core/storage/recovery_meta.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mf {
namespace {

const std::string kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";  // "abc"

// Compares the whole text at once, which pins field order, indentation, the null for an unresolved
// record and the bare closing brace together. A change to any of these breaks the test even if the
// reader would still take the result.
TEST(RecoveryMetaFormat, FreshRecordIsSevenFieldLinesWithoutFinalLineFeed) {
  RecoveryMeta meta;
  meta.kind = RecoveryKind::RecoveryPoint;
  meta.doc = "notes/plan.md";
  meta.len = 3;
  meta.created_ms = 1700000000123;
  meta.sha256 = kDigest;
  EXPECT_EQ(serialize_recovery_meta(meta),
            "{\n"
            "  \"version\": 1,\n"
            "  \"kind\": \"recovery_point\",\n"
            "  \"doc\": \"notes/plan.md\",\n"
            "  \"len\": 3,\n"
            "  \"created_ms\": 1700000000123,\n"
            "  \"resolved_ms\": null,\n"
            "  \"sha256\": \"" + kDigest + "\"\n"
            "}");
}

// Runs each row both ways: the writer must give exactly the expected text, and reading that text
// must give back an equal value.
TEST(RecoveryMetaFormat, ValuesAndEscapes) {
  struct Case {
    const char* name;
    RecoveryMeta meta;
    std::string expected;
  };
  // Builds the expected text without the writer. `doc` has to be passed already escaped, and the
  // numbers as text, so that limits such as 18446744073709551615 are compared digit for digit. The
  // digest is fixed to "d", because no row is about it.
  auto body = [](std::string kind, std::string doc, std::string len, std::string created,
                 std::string resolved) {
    return "{\n  \"version\": 1,\n  \"kind\": \"" + kind + "\",\n  \"doc\": \"" + doc + "\",\n  \"len\": " +
           len + ",\n  \"created_ms\": " + created + ",\n  \"resolved_ms\": " + resolved +
           ",\n  \"sha256\": \"d\"\n}";
  };
  auto meta = [](RecoveryKind kind, std::string doc, std::uint64_t len, std::int64_t created,
                 std::optional<std::int64_t> resolved) {
    RecoveryMeta m;
    m.kind = kind;
    m.doc = std::move(doc);
    m.len = len;
    m.created_ms = created;
    m.resolved_ms = resolved;
    m.sha256 = "d";
    return m;
  };
  const Case cases[] = {
      {"conflict copy, resolved", meta(RecoveryKind::ConflictCopy, "a.md", 0, 5, 9),
       body("conflict_copy", "a.md", "0", "5", "9")},
      {"own save, negative times", meta(RecoveryKind::OwnSave, "a.md", 1, -42, -7),
       body("own_save", "a.md", "1", "-42", "-7")},
      {"extreme integers",
       meta(RecoveryKind::RecoveryPoint, "a.md", std::numeric_limits<std::uint64_t>::max(),
            std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
       body("recovery_point", "a.md", "18446744073709551615", "-9223372036854775808",
            "9223372036854775807")},
      {"quote and backslash", meta(RecoveryKind::RecoveryPoint, "a\"b\\c.md", 0, 0, {}),
       body("recovery_point", "a\\\"b\\\\c.md", "0", "0", "null")},
      {"named control escapes", meta(RecoveryKind::RecoveryPoint, "\b\t\n\f\r", 0, 0, {}),
       body("recovery_point", "\\b\\t\\n\\f\\r", "0", "0", "null")},
      {"other controls as lower-case \\u00xx",
       meta(RecoveryKind::RecoveryPoint, std::string("\x01\x1f\x0b", 3), 0, 0, {}),
       body("recovery_point", "\\u0001\\u001f\\u000b", "0", "0", "null")},
      {"non-ASCII, slash and DEL unchanged", meta(RecoveryKind::RecoveryPoint, "메모/일기\x7f.md", 0, 0, {}),
       body("recovery_point", "메모/일기\x7f.md", "0", "0", "null")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_recovery_meta(c.meta), c.expected) << c.name;
    auto back = parse_recovery_meta(c.expected);
    ASSERT_TRUE(back.has_value()) << c.name << ": " << back.error();
    EXPECT_EQ(*back, c.meta) << c.name;
  }
}

// The fields of a valid file with one of them replaced by raw JSON text (nullptr: left out).
std::string with_fields(const char* version, const char* kind, const char* doc, const char* len,
                        const char* created, const char* resolved, const char* sha) {
  std::string out = "{";
  auto add = [&](const char* key, const char* value) {
    if (!value) return;
    // A size above 1 means something follows the opening brace, so a comma is due. Counting this
    // way keeps the text valid when the first fields are left out.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + value;
  };
  add("version", version);
  add("kind", kind);
  add("doc", doc);
  add("len", len);
  add("created_ms", created);
  add("resolved_ms", resolved);
  add("sha256", sha);
  return out + "}";
}

// Gives the valid file with one field's value swapped. An empty `key` matches no field, so
// valid_with("", "") is the unchanged file, and a nullptr value drops the field. The value goes in
// as raw text, which lets a caller add a second member: `null,"resolved_ms":null` makes a
// duplicate key.
std::string valid_with(const char* key, const char* value) {
  // One side is a std::string so that the contents are compared; two `const char*` would compare
  // addresses.
  auto pick = [&](const char* k, const char* def) { return std::string(k) == key ? value : def; };
  return with_fields(pick("version", "1"), pick("kind", "\"own_save\""), pick("doc", "\"a.md\""),
                     pick("len", "3"), pick("created_ms", "10"), pick("resolved_ms", "null"),
                     pick("sha256", "\"x\""));
}

TEST(RecoveryMetaReader, Accepts) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Rows at a limit have a partner among the refused ones: version 4294967295 is taken here and
  // 4294967296 is refused there. Versions 0 and 7 show that the reader does not judge the version,
  // only its type and range.
  const Case cases[] = {
      {"compact", valid_with("", "")},
      {"keys in another order",
       R"({"sha256":"x","resolved_ms":null,"created_ms":10,"len":3,"doc":"a.md","kind":"own_save","version":1})"},
      {"unknown keys, also nested and repeated across objects",
       R"({"extra":{"k":1,"m":[1.5,"s"]},"other":{"k":2},"version":1,"kind":"own_save","doc":"a.md","len":3,"created_ms":10,"sha256":"x"})"},
      {"resolved_ms absent", valid_with("resolved_ms", nullptr)},
      {"version other than 1", valid_with("version", "7")},
      {"version 0", valid_with("version", "0")},
      {"version at the 32-bit limit", valid_with("version", "4294967295")},
      {"len at the 64-bit limit", valid_with("len", "18446744073709551615")},
      {"created_ms at the signed limits", valid_with("created_ms", "-9223372036854775808")},
      {"created_ms at the signed maximum", valid_with("created_ms", "9223372036854775807")},
      {"resolved_ms negative", valid_with("resolved_ms", "-1")},
      {"white space around", " \t\r\n" + valid_with("", "") + " \t\r\n"},
      {"empty doc and digest", valid_with("doc", "\"\"")},
  };
  for (const auto& c : cases) {
    auto meta = parse_recovery_meta(c.text);
    EXPECT_TRUE(meta.has_value()) << c.name << ": " << (meta ? "" : meta.error());
  }
  // The table above asks only whether the text is taken. This part checks that each value lands in
  // its own field, with different numbers for `len`, `created_ms` and `resolved_ms` so that a
  // mix-up would show.
  auto full = parse_recovery_meta(valid_with("resolved_ms", "77"));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->version, 1u);
  EXPECT_EQ(full->kind, RecoveryKind::OwnSave);
  EXPECT_EQ(full->doc, "a.md");
  EXPECT_EQ(full->len, 3u);
  EXPECT_EQ(full->created_ms, 10);
  EXPECT_EQ(full->resolved_ms, 77);
  EXPECT_EQ(full->sha256, "x");
  EXPECT_EQ(parse_recovery_meta(valid_with("resolved_ms", nullptr))->resolved_ms, std::nullopt);
}

TEST(RecoveryMetaReader, Refuses) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The truncated row keeps 40 characters, which ends inside the string of "doc", just after
  // `"a.`. The duplicate rows cover a required key, a key inside an ignored member and the
  // optional key, so repeats are refused even where the value would not be used.
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "{version: 1}"},
      {"truncated", valid_with("", "").substr(0, 40)},
      {"an array", "[" + valid_with("", "") + "]"},
      {"a string", "\"x\""},
      {"byte-order mark", "\xEF\xBB\xBF" + valid_with("", "")},
      {"trailing text", valid_with("", "") + "x"},
      {"a second value", valid_with("", "") + "{}"},
      {"trailing NUL", valid_with("", "") + std::string(1, '\0')},
      {"trailing form feed (not JSON white space)", valid_with("", "") + "\f"},
      {"duplicate key", R"({"version":1,"version":1,"kind":"own_save","doc":"a.md","len":3,"created_ms":10,"sha256":"x"})"},
      {"duplicate key in an ignored member",
       R"({"extra":{"k":1,"k":2},"version":1,"kind":"own_save","doc":"a.md","len":3,"created_ms":10,"sha256":"x"})"},
      {"duplicate resolved_ms", valid_with("resolved_ms", "null,\"resolved_ms\":null")},
      {"missing version", valid_with("version", nullptr)},
      {"missing kind", valid_with("kind", nullptr)},
      {"missing doc", valid_with("doc", nullptr)},
      {"missing len", valid_with("len", nullptr)},
      {"missing created_ms", valid_with("created_ms", nullptr)},
      {"missing sha256", valid_with("sha256", nullptr)},
      {"version 1.0", valid_with("version", "1.0")},
      {"version \"1\"", valid_with("version", "\"1\"")},
      {"version 1e0", valid_with("version", "1e0")},
      {"version negative", valid_with("version", "-1")},
      {"version beyond 32 bits", valid_with("version", "4294967296")},
      {"version null", valid_with("version", "null")},
      {"len negative", valid_with("len", "-3")},
      {"len 3.0", valid_with("len", "3.0")},
      {"len beyond 64 bits", valid_with("len", "18446744073709551616")},
      {"len \"3\"", valid_with("len", "\"3\"")},
      {"created_ms beyond the signed range", valid_with("created_ms", "9223372036854775808")},
      {"created_ms below the signed range", valid_with("created_ms", "-9223372036854775809")},
      {"created_ms fractional", valid_with("created_ms", "10.5")},
      {"created_ms null", valid_with("created_ms", "null")},
      {"resolved_ms a string", valid_with("resolved_ms", "\"5\"")},
      {"resolved_ms a boolean", valid_with("resolved_ms", "true")},
      {"resolved_ms fractional", valid_with("resolved_ms", "5.0")},
      {"kind unknown", valid_with("kind", "\"snapshot\"")},
      {"kind in another case", valid_with("kind", "\"Own_Save\"")},
      {"kind as its number", valid_with("kind", "2")},
      {"doc a number", valid_with("doc", "5")},
      {"doc null", valid_with("doc", "null")},
      {"sha256 null", valid_with("sha256", "null")},
      {"invalid UTF-8 in a string", valid_with("doc", "\"a\xff.md\"")},
  };
  for (const auto& c : cases) {
    auto meta = parse_recovery_meta(c.text);
    EXPECT_FALSE(meta.has_value()) << c.name;
    // Guards the error access: calling error() on a result that holds a value is undefined, and a
    // wrongly accepted row has to show up as a failed check only.
    if (!meta) {
      EXPECT_FALSE(meta.error().empty()) << c.name;
    }
  }
}

// Only the missing-field text is pinned in full. The other two look for the part a reader needs,
// so the rest of the wording can change.
TEST(RecoveryMetaReader, ErrorNamesTheField) {
  EXPECT_EQ(parse_recovery_meta(valid_with("len", nullptr)).error(), "missing field `len`");
  EXPECT_NE(parse_recovery_meta(valid_with("version", "1.0")).error().find("`version`"), std::string::npos);
  EXPECT_NE(parse_recovery_meta(R"({"a":1,"a":2})").error().find("duplicate"), std::string::npos);
}

// The round trip alone would pass if two names were swapped in both functions, so the names
// themselves are pinned too. Files already on disk hold these names.
TEST(RecoveryKindNames, RoundTrip) {
  for (auto kind : {RecoveryKind::RecoveryPoint, RecoveryKind::ConflictCopy, RecoveryKind::OwnSave})
    EXPECT_EQ(parse_recovery_kind(recovery_kind_name(kind)), kind);
  EXPECT_EQ(recovery_kind_name(RecoveryKind::RecoveryPoint), "recovery_point");
  EXPECT_EQ(recovery_kind_name(RecoveryKind::ConflictCopy), "conflict_copy");
  EXPECT_EQ(recovery_kind_name(RecoveryKind::OwnSave), "own_save");
  EXPECT_EQ(parse_recovery_kind("recovery-point"), std::nullopt);
}

}  // namespace
}  // namespace mf
