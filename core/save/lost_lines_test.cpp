/*
 * Tests the line comparison, the own-save JSON and the choice of the newest record on plain
 * values, without a session or a store. The writer is hand-made, so its output is compared byte
 * for byte with what the JSON library gives for the same texts, including broken UTF-8. Parsing is
 * tested separately for its tolerance of layout and its strictness about version and types.
 */
#include "core/save/lost_lines.h"

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/base/utf8.h"

namespace mf {
namespace {

using Lines = std::vector<std::uint32_t>;

TEST(FindLostLines, Cases) {
  struct Case {
    std::string name;
    std::string before, after, disk;
    // None means nothing was lost; an empty list means something was lost that has no line in the
    // saved text to point at.
    std::optional<Lines> expected;
  };
  const Case cases[] = {
      {"an added line the disk lacks", "a\nc", "a\nb\nc", "a\nc", Lines{1}},
      {"added lines present elsewhere on disk", "a\nc", "a\nb\nc", "b\nb\nc\na", std::nullopt},
      {"only blank lines added", "a", "a\n\n  \t\n\u3000", "a", std::nullopt},
      {"trailing spaces make a line differ", "a", "a\nb ", "a\nb", Lines{1}},
      {"a removed line came back more often", "x\nx\ny", "x\ny", "x\nx\ny\nz", Lines{}},
      {"a removed line the disk holds as often as the save", "x\nx\ny", "x\ny", "x\ny\nz", std::nullopt},
      {"a carriage return is part of the line", "a", "a\nb\r", "a\nb", Lines{1}},
      {"a changed line", "title\nold text", "title\nnew text", "title\nold text", Lines{1}},
      {"the disk is the saved text", "a", "a\nb", "a\nb", std::nullopt},
      {"everything from empty", "", "p\nq", "", Lines{0, 1}},
      {"Korean lines", "제목", "제목\n새 문단", "제목", Lines{1}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_lost_lines(c.before, c.after, c.disk), c.expected) << c.name;
}

TEST(CountLines, CountsEveryLineBlankOnesIncluded) {
  std::vector<std::string_view> lines{"a", "", "a", " "};
  auto counts = count_lines(lines);
  // The size is checked first because operator[] below would insert a line that is absent.
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts["a"], 2u);
  EXPECT_EQ(counts[""], 1u);
  EXPECT_EQ(counts[" "], 1u);
}

TEST(OwnSaveRecord, WrittenCompactInItsOrder) {
  EXPECT_EQ(write_own_save_record({"b\n\"q\"\\", "한글\t\x01"}),
            "{\"after\":\"한글\\t\\u0001\",\"before\":\"b\\n\\\"q\\\"\\\\\",\"version\":1}");
  // Covers the remaining short escapes by a round trip instead of by their spelling.
  const OwnSaveRecord record{"x\ny", "\b\f\r"};
  EXPECT_EQ(parse_own_save_record(write_own_save_record(record)), record);
}

TEST(OwnSaveRecord, WrittenExactlyAsTheJsonLibraryWritesIt) {
  // Appended one by one so that the zero byte is included; a plain string literal would end there.
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control += static_cast<char>(c);
  // 0x7f lies outside the range JSON requires to be escaped.
  every_control += "\x7f";
  const std::string texts[] = {
      "",
      every_control,
      "\"quoted\" and \\back\\slashes\\",
      "한글 문단\r\n둘째 줄\t끝 \u3000 😀",
      "\xed\x9f\xbf \xf4\x8f\xbf\xbf \xc2\x80",  // the edges of valid UTF-8
      "bad \xff byte",
      "cut \xe2\x82 short",
      "surrogate \xed\xa0\x80",
      "overlong \xc0\x80 \xe0\x80\x80",
      "ends cut \xf0\x9f\x98",
      "lone \x80\x80 continuations \"q\"\n",
  };
  for (const std::string& before : texts) {
    // Each text is tried in both places, next to every other one: 11 by 11 pairs.
    for (const std::string& after : texts) {
      nlohmann::json body = {{"after", after}, {"before", before}, {"version", 1}};
      EXPECT_EQ(write_own_save_record({before, after}), json_compact(body)) << before << " / " << after;
      // Texts known to be UTF-8 are not checked again, and come out the same.
      if (is_valid_utf8(before) && is_valid_utf8(after)) {
        // Passing true is a promise by the caller, so the broken texts must not take this path.
        EXPECT_EQ(write_own_save_body(before, after, true), json_compact(body)) << before << " / " << after;
      }
    }
  }
  // Each kind of byte at every place of a longer text, which is looked at eight bytes at a time.
  for (std::string_view odd : {"\x1f", "\"", "\\", "\x7f", " ", "~", "한", "\xff", "\xed\xa0\x80", "\xea\xb0"}) {
    // Offsets 0 to 24 put the odd bytes at every position within an eight-byte step, three times
    // over and once more at 24. The text has 30 characters, so at least six follow the insertion
    // and a cut sequence meets a plain letter or space.
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text = "The quick brown fox jumps over";
      text.insert(at, odd);
      nlohmann::json body = {{"after", text}, {"before", ""}, {"version", 1}};
      EXPECT_EQ(write_own_save_record({"", text}), json_compact(body)) << text;
      if (is_valid_utf8(text)) {
        EXPECT_EQ(write_own_save_body("", text, true), json_compact(body)) << text;
      }
    }
  }
}

TEST(OwnSaveRecord, ParsingAcceptsAnyLayoutButOnlyVersionOne) {
  // Spaces, line breaks, key order and the unknown key "x" make no difference.
  EXPECT_EQ(parse_own_save_record("{ \"version\" : 1,\n \"before\": \"a\", \"after\": \"b\", \"x\": [1] }"),
            (OwnSaveRecord{"a", "b"}));
  // The first four fail on the version: another number, a fraction, a string, absent. Then come a
  // missing "before", an "after" that is not a string, a root that is no object, and input that is
  // not JSON at all.
  for (std::string_view bad : {
           R"({"after":"b","before":"a","version":2})",
           R"({"after":"b","before":"a","version":1.0})",
           R"({"after":"b","before":"a","version":"1"})",
           R"({"after":"b","before":"a"})",
           R"({"after":"b","version":1})",
           R"({"after":3,"before":"a","version":1})",
           R"(["after","before"])",
           "not json",
           "",
       })
    EXPECT_FALSE(parse_own_save_record(bad)) << bad;
}

// Builds a record with the fields the choice depends on; the document is the same throughout
// because pick_latest_record does not look at it.
RecordSummary summary(std::string id, RecoveryKind kind, std::int64_t created, std::optional<std::int64_t> resolved = {}) {
  RecordSummary r;
  r.id = RecoveryId(std::move(id));
  r.doc = *parse_vault_path("a.md");
  r.kind = kind;
  r.created_ms = created;
  r.resolved_ms = resolved;
  return r;
}

TEST(PickLatestRecord, NewestUnresolvedOwnSave) {
  // Every record newer than 10 is ruled out: 01C is resolved, 01D and 01E are of other kinds. That
  // leaves 01B and 01A with equal times, and 01A comes later in the list, so position alone cannot
  // explain the result.
  const std::vector<RecordSummary> records{
      summary("01B", RecoveryKind::OwnSave, 10),
      summary("01C", RecoveryKind::OwnSave, 20, 25),
      summary("01D", RecoveryKind::ConflictCopy, 30),
      summary("01A", RecoveryKind::OwnSave, 10),
      summary("01E", RecoveryKind::RecoveryPoint, 40),
  };
  EXPECT_EQ(pick_latest_record(records)->id.str(), "01B");  // equal times: the greater id
  // With nothing but a resolved own save there is no candidate.
  EXPECT_FALSE(pick_latest_record({summary("01C", RecoveryKind::OwnSave, 20, 25)}));
  // Time goes before id: 6 beats 5 although "00Z" sorts below "01A".
  EXPECT_EQ(pick_latest_record({summary("01A", RecoveryKind::OwnSave, 5), summary("00Z", RecoveryKind::OwnSave, 6)})
                ->id.str(),
            "00Z");
}

}  // namespace
}  // namespace mf
