/*
 * Pins the texts that leave the save code: the JSON for the page, the debug form, the error
 * messages and the log words. Most tests are tables of an input and its exact expected result, run
 * through one loop. A change of spelling, key order or level therefore shows up here first, and
 * the expected values must change along with the converters.
 */
#include "core/save/outcome.h"

#include <gtest/gtest.h>

#include "core/base/json.h"

namespace mf {
namespace {

// Dereferences the parse result directly, so pass only text that is a valid vault path.
VaultPath vp(std::string_view text) { return *parse_vault_path(text); }

// dump() without an indent gives one line with no spaces, which is the form the expected strings
// are written in.
std::string compact(const nlohmann::ordered_json& value) { return value.dump(); }

// Runs the JSON and the debug form from the same row, so the two spellings of a kind, such as
// "readOnly" and "ReadOnly", are checked side by side.
TEST(SaveOutcomeJson, EveryVariantWithKindFirst) {
  struct Case {
    SaveOutcome outcome;
    std::string json;
    std::string debug;
  };
  // The Failed row holds quotes inside its message: both forms must escape them, while the temp
  // path passes through unaltered.
  const Case cases[] = {
      {SaveOutcome::unchanged(), R"({"kind":"unchanged"})", "Unchanged"},
      {SaveOutcome::saved(true), R"({"kind":"saved","point":true})", "Saved { point: true }"},
      {SaveOutcome::saved(false), R"({"kind":"saved","point":false})", "Saved { point: false }"},
      {SaveOutcome::conflict(true), R"({"kind":"conflict","deleted":true})", "Conflict { deleted: true }"},
      {SaveOutcome::locked(), R"({"kind":"locked"})", "Locked"},
      {SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute), R"({"kind":"readOnly","reason":"readOnlyAttribute"})",
       "ReadOnly { reason: ReadOnlyAttribute }"},
      {SaveOutcome::replace_incomplete("a/.b.md.mirefolio-tmp"),
       R"({"kind":"replaceIncomplete","temp":"a/.b.md.mirefolio-tmp"})",
       R"(ReplaceIncomplete { temp: "a/.b.md.mirefolio-tmp" })"},
      {SaveOutcome::failed("x \"y\""), R"({"kind":"failed","message":"x \"y\""})",
       R"(Failed { message: "x \"y\"" })"},
      {SaveOutcome::no_document(), R"({"kind":"noDocument"})", "NoDocument"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact(save_outcome_json(c.outcome)), c.json);
    EXPECT_EQ(save_outcome_debug(c.outcome), c.debug);
  }
}

TEST(ExternalCheckJson, CompactWithKindFirst) {
  EXPECT_EQ(compact(external_check_json(ExternalCheck::skipped())), R"({"kind":"skipped"})");
  EXPECT_EQ(compact(external_check_json(ExternalCheck::unchanged())), R"({"kind":"unchanged"})");
  // The two flags differ on purpose: with equal values, a swap of "edited" and "lost" would go
  // unnoticed.
  EXPECT_EQ(compact(external_check_json(ExternalCheck::changed(false, true))),
            R"({"kind":"changed","edited":false,"lost":true})");
  EXPECT_EQ(compact(external_check_json(ExternalCheck::missing(true))), R"({"kind":"missing","edited":true})");
}

// These texts reach the page as the message of a Failed outcome when no other kind fits.
TEST(SaveErrorText, EachVariant) {
  const RecoveryId id("01HZX3K4M5N6P7Q8R9S0T1V2W3");
  EXPECT_EQ(error_text(SaveError::storage(StorageError::not_found("a.md"))), "파일이 없다: a.md");
  EXPECT_EQ(error_text(SaveError::recovery(RecoveryError::not_found(id))),
            "복구 데이터가 없다: RecoveryId(\"01HZX3K4M5N6P7Q8R9S0T1V2W3\")");
  // The reason appears under its enumerator name, not in the spelling used for JSON.
  EXPECT_EQ(error_text(SaveError::read_only(ReadOnlyReason::ContainsNul)), "읽기 전용 문서다: ContainsNul");
  EXPECT_EQ(error_text(SaveError::read_only(ReadOnlyReason::StorageCannotModify)),
            "읽기 전용 문서다: StorageCannotModify");
  EXPECT_EQ(error_text(SaveError::conflict(id, std::nullopt)),
            "다른 곳에서 파일이 바뀌어 저장하지 않았다 (충돌 보관본 RecoveryId(\"01HZX3K4M5N6P7Q8R9S0T1V2W3\"))");
  // The message nests: the text of the underlying storage error follows the last part about the
  // temporary file.
  EXPECT_EQ(error_text(SaveError::replace_incomplete(vp("d/.n.md.mirefolio-tmp"), StorageError::not_found("d/n.md"))),
            "교체 중 실패해 대상 파일이 없다. 새 내용은 임시 파일 d/.n.md.mirefolio-tmp에 있다: 파일이 없다: d/n.md");
}

// A read-only storage error gets the fixed reason ReadOnlyAttribute, whereas a read-only save
// error keeps its own, here Utf16.
TEST(SaveOutcomeFromError, TheMappingTable) {
  const RecoveryId id("01HZX3K4M5N6P7Q8R9S0T1V2W3");
  const StorageError io = StorageError::io("a.md", "Input/output error", 5);
  struct Case {
    SaveError error;
    SaveOutcome outcome;
  };
  // The replace_incomplete row wraps a not_found error, yet only the temp path survives into the
  // outcome. The last four rows have no kind of their own and must come out as Failed with the
  // full error text.
  const Case cases[] = {
      {SaveError::storage(StorageError::read_only("a.md")), SaveOutcome::read_only(ReadOnlyReason::ReadOnlyAttribute)},
      {SaveError::storage(StorageError::in_use("a.md", 16)), SaveOutcome::locked()},
      {SaveError::storage(StorageError::cannot_modify("a.md")),
       SaveOutcome::read_only(ReadOnlyReason::StorageCannotModify)},
      {SaveError::read_only(ReadOnlyReason::Utf16), SaveOutcome::read_only(ReadOnlyReason::Utf16)},
      {SaveError::replace_incomplete(vp(".a.md.mirefolio-tmp"), StorageError::not_found("a.md")),
       SaveOutcome::replace_incomplete(".a.md.mirefolio-tmp")},
      {SaveError::storage(io), SaveOutcome::failed(error_text(io))},
      {SaveError::storage(StorageError::not_found("a.md")), SaveOutcome::failed("파일이 없다: a.md")},
      {SaveError::recovery(RecoveryError::storage("/r: x")), SaveOutcome::failed("복구 저장소 오류: /r: x")},
      {SaveError::conflict(id, std::nullopt),
       SaveOutcome::failed(error_text(SaveError::conflict(id, std::nullopt)))},
  };
  // Equality covers every field, so a value left in a field that belongs to another kind fails the
  // row too. The error text is printed to tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(save_outcome_from_error(c.error), c.outcome) << error_text(c.error);
}

TEST(SaveLogWord, WordsAndLevels) {
  // Unchanged stands apart from the table because it yields no word at all.
  EXPECT_FALSE(save_log_word(SaveOutcome::unchanged()));
  struct Case {
    SaveOutcome outcome;
    std::string word;
    LogLevel level;
  };
  // Log words use underscores where the JSON uses camel case, and the reason of a read-only
  // outcome is not part of its word.
  const Case cases[] = {
      {SaveOutcome::saved(false), "saved", LogLevel::Info},
      {SaveOutcome::saved(true), "saved point", LogLevel::Info},
      {SaveOutcome::conflict(false), "conflict", LogLevel::Warn},
      {SaveOutcome::conflict(true), "conflict deleted", LogLevel::Warn},
      {SaveOutcome::locked(), "locked", LogLevel::Warn},
      {SaveOutcome::read_only(ReadOnlyReason::Utf16), "read_only", LogLevel::Warn},
      {SaveOutcome::no_document(), "no_document", LogLevel::Warn},
      {SaveOutcome::replace_incomplete(".a.md.mirefolio-tmp"), "replace_incomplete temp=.a.md.mirefolio-tmp",
       LogLevel::Error},
      {SaveOutcome::failed("복구 저장소 오류: x"), "failed 복구 저장소 오류: x", LogLevel::Error},
  };
  for (const Case& c : cases) {
    auto word = save_log_word(c.outcome);
    // Stops the test here, since the next lines dereference the optional.
    ASSERT_TRUE(word);
    EXPECT_EQ(word->word, c.word);
    EXPECT_EQ(word->level, c.level) << c.word;
  }
}

}  // namespace
}  // namespace mf
