/*
 * Checks the history functions against a real recovery store in a temporary folder. The fixture
 * opens the store through a file system that can be told to fail and a clock set by hand, then
 * builds a session on it. Most tests open a note by name, plant records under this or another
 * vault key, and compare the rows, the text or the Korean error text that comes back. Planting
 * comes before the first listing in each test, and the fault tests arm a failure just before the
 * call that should meet it.
 */
#include "core/history/history.h"

#include <gtest/gtest.h>

#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/storage/recovery_test_support.h"

namespace mf {
namespace {

using testing::meta_of;
using testing::plant_record;

// The session's own key: records planted under it count as this vault's, those under any other
// string as elsewhere.
constexpr std::string_view kKey = "vault-key";

// Ids in ascending byte order.
const std::string kId1 = "01J0000000000000000000000A";
const std::string kId2 = "01J0000000000000000000000B";
const std::string kId3 = "01J0000000000000000000000C";
const std::string kId4 = "01J0000000000000000000000D";

// value() throws on a path that does not parse, so a mistyped test path fails the test at once.
VaultPath path_of(std::string_view text) { return parse_vault_path(text).value(); }

// Members are destroyed in reverse order, so fs and clock, which the store and the session are
// given, must stay declared before both.
class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : clock(1'700'000'000'000) {
    store = open_recovery_store(dir.at("recovery"), fs, clock).value();
    vault.mkdir("");
    // Built here and not in an initializer list, because it needs the opened store; hence the
    // std::optional.
    session.emplace(check_vault_folder(vault.path()).value(), store, std::string(kKey), clock.now(), clock);
  }

  // Sets the document by hand without a file in the vault, which is enough because the history
  // looks only at whether there is a document and at its path.
  void open(std::string_view note) {
    session->document = DocumentState{.path = path_of(note), .content = decode_text("now\n"), .disk_sha256 = {}};
    session->doc_state = DocState::Loaded;
  }

  std::string folder(std::string_view key) const { return recovery_folder_for_key(store.root, key); }

  // Writes a record straight into the folder of a key. save_recovery_record takes neither an id
  // nor a time, and these tests need both fixed to check order and ties.
  void plant(std::string_view key, const std::string& id, RecoveryKind kind, std::string doc,
             std::string_view body, std::int64_t created_ms, std::optional<std::int64_t> resolved = {}) {
    plant_record(folder(key), id, meta_of(kind, std::move(doc), body, created_ms, resolved), body);
  }

  TempDir dir;
  TempDir vault;
  FaultFs fs;
  ManualClock clock;
  RecoveryStore store;
  std::optional<WindowSession> session;
};

TEST_F(HistoryTest, WithoutADocumentTheListIsEmptyAndNoVersionCanBeRead) {
  // The record exists, so the empty list below comes from the missing document and not from an
  // empty store.
  plant(kKey, kId1, RecoveryKind::RecoveryPoint, "a.md", "old\n", 10);
  EXPECT_EQ(history_core(*session).value(), std::vector<HistoryEntry>{});
  auto text = history_text_core(*session, kId1);
  ASSERT_FALSE(text);
  EXPECT_EQ(error_text(text.error()), "열린 문서가 없다");
}

TEST_F(HistoryTest, ListsRecoveryPointsAndConflictCopiesNewestFirstButNeverOwnSaves) {
  open("notes/a.md");
  plant(kKey, kId1, RecoveryKind::RecoveryPoint, "notes/a.md", "first\n", 100);
  plant(kKey, kId2, RecoveryKind::ConflictCopy, "notes/a.md", "mine!\n", 300, 400);  // resolved stays
  // This record and the next are newer than both expected rows, so either would head the list if
  // it were not left out.
  plant(kKey, kId3, RecoveryKind::OwnSave, "notes/a.md", "{}", 500);
  plant(kKey, kId4, RecoveryKind::RecoveryPoint, "notes/b.md", "other\n", 600);

  auto rows = history_core(*session);
  ASSERT_TRUE(rows);
  EXPECT_EQ(history_json(*rows).dump(),
            R"([{"id":"01J0000000000000000000000B","kind":"conflictCopy","createdMs":300,"len":6,"elsewhere":false},)"
            R"({"id":"01J0000000000000000000000A","kind":"recoveryPoint","createdMs":100,"len":6,"elsewhere":false}])");

  EXPECT_EQ(history_text_core(*session, kId1).value(), "first\n");
  EXPECT_EQ(history_text_core(*session, kId2).value(), "mine!\n");
  // An own save of this note and a version of another note both exist, yet neither is this
  // document's history.
  for (const std::string& id : {kId3, kId4, std::string("not an id")}) {
    auto text = history_text_core(*session, id);
    ASSERT_FALSE(text) << id;
    EXPECT_EQ(error_text(text.error()), "이 문서의 이전 판이 아니다") << id;
  }
  // The id is compared exactly: lower case names no row.
  std::string lower = kId1;
  lower[1] = 'j';
  EXPECT_EQ(error_text(history_text_core(*session, lower).error()), "이 문서의 이전 판이 아니다");
}

TEST_F(HistoryTest, VersionsKeptUnderAnotherVaultKeyAreListedAsElsewhereAndReadable) {
  open("a.md");
  plant(kKey, kId2, RecoveryKind::RecoveryPoint, "a.md", "here\n", 200);
  // Same time as the record above but a smaller id, so the tie is decided by the id and not by the
  // folder.
  plant("/old/root/path", kId1, RecoveryKind::RecoveryPoint, "a.md", "away\n", 200);
  plant("/old/root/path", kId3, RecoveryKind::OwnSave, "a.md", "{}", 900);
  plant("another vault", kId4, RecoveryKind::ConflictCopy, "a.md", "copy\n", 50);
  // Newest of all, but for another note: of the five planted records only three may be listed.
  plant("another vault", "01J0000000000000000000000E", RecoveryKind::RecoveryPoint, "b.md", "b\n", 999);

  auto rows = history_core(*session).value();
  ASSERT_EQ(rows.size(), 3u);
  // Equal times: the greater id first, whichever folder it came from.
  EXPECT_EQ(rows[0], (HistoryEntry{RecoveryId(kId2), RecoveryKind::RecoveryPoint, 200, 5, false}));
  EXPECT_EQ(rows[1], (HistoryEntry{RecoveryId(kId1), RecoveryKind::RecoveryPoint, 200, 5, true}));
  EXPECT_EQ(rows[2], (HistoryEntry{RecoveryId(kId4), RecoveryKind::ConflictCopy, 50, 5, true}));
  EXPECT_EQ(history_text_core(*session, kId1).value(), "away\n");
  EXPECT_EQ(history_text_core(*session, kId4).value(), "copy\n");
}

TEST(HistoryRowsTest, RowsEqualInTimeAndIdKeepThisVaultsFirst) {
  const VaultPath doc = path_of("a.md");
  const RecordSummary here{RecoveryId(kId1), doc, 1, 7, std::nullopt, RecoveryKind::RecoveryPoint};
  RecordSummary away = here;
  // The sort does not look at the length, so it can tell the two rows apart without changing their
  // order.
  away.len = 2;
  auto rows = history_rows({here}, {away});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].elsewhere);
  EXPECT_EQ(rows[0].len, 1u);
  EXPECT_TRUE(rows[1].elsewhere);
}

TEST_F(HistoryTest, VersionsAreDecodedOrRefusedAsText) {
  open("a.md");
  // The literal is split because the "a" would otherwise be read as a further hex digit of \xFE.
  // The explicit length of 6 keeps the NUL bytes, at the first of which a plain C string would
  // end.
  plant(kKey, kId1, RecoveryKind::RecoveryPoint, "a.md", std::string("\xFF\xFE" "a\0b\0", 6), 10);
  // Shows both changes made by decoding: the three bytes of the mark go, and each "\r\n" becomes
  // "\n".
  plant(kKey, kId2, RecoveryKind::RecoveryPoint, "a.md", "\xEF\xBB\xBFone\r\ntwo\r\n", 20);
  plant(kKey, kId3, RecoveryKind::RecoveryPoint, "a.md", std::string("a\0b", 3), 30);
  // In UTF-8 the byte E9 opens a three-byte character, but a line feed follows it, so the text is
  // not valid.
  plant(kKey, kId4, RecoveryKind::RecoveryPoint, "a.md", "caf\xE9\n", 40);

  EXPECT_EQ(error_text(history_text_core(*session, kId1).error()), "글로 읽을 수 없는 판이다");
  EXPECT_EQ(history_text_core(*session, kId2).value(), "one\ntwo\n");
  EXPECT_EQ(error_text(history_text_core(*session, kId3).error()), "글로 읽을 수 없는 판이다");
  EXPECT_EQ(error_text(history_text_core(*session, kId4).error()), "글로 읽을 수 없는 판이다");
}

TEST_F(HistoryTest, ABodyChangedAfterItWasStoredIsReportedDamaged) {
  open("a.md");
  plant(kKey, kId1, RecoveryKind::RecoveryPoint, "a.md", "kept\n", 10);
  // Replaces only the body and leaves the metadata made for "kept\n". The record is still listed,
  // so the error comes from reading the body and not from the check of the id.
  testing::put_file(folder(kKey) + "/" + kId1 + ".bin", "changed\n");
  auto text = history_text_core(*session, kId1);
  ASSERT_FALSE(text);
  EXPECT_EQ(error_text(text.error()), "복구 데이터가 손상되었다: RecoveryId(\"01J0000000000000000000000A\")");
}

TEST_F(HistoryTest, RecordsStoredThroughTheStoreAreListedWithTheirOwnLengths) {
  open("a.md");
  // The store takes the creation time from the clock, so moving it between saves gives the rows
  // known times.
  clock.set_ms(5000);
  auto point = save_recovery_record(store, kKey, path_of("a.md"), RecoveryKind::RecoveryPoint, "v1\n");
  clock.set_ms(6000);
  auto copy = save_recovery_record(store, kKey, path_of("a.md"), RecoveryKind::ConflictCopy, "mine v2\n");
  auto own = save_recovery_record(store, kKey, path_of("a.md"), RecoveryKind::OwnSave, "{\"after\":\"x\"}");
  ASSERT_TRUE(point && copy && own);
  auto rows = history_core(*session).value();
  ASSERT_EQ(rows.size(), 2u);
  // The length is that of the body in bytes: "mine v2\n" has 8, "v1\n" has 3.
  EXPECT_EQ(rows[0], (HistoryEntry{*copy, RecoveryKind::ConflictCopy, 6000, 8, false}));
  EXPECT_EQ(rows[1], (HistoryEntry{*point, RecoveryKind::RecoveryPoint, 5000, 3, false}));
  EXPECT_EQ(error_text(history_text_core(*session, own->str()).error()), "이 문서의 이전 판이 아니다");
}

TEST_F(HistoryTest, OnlyAFailureToListThisVaultsRecordsIsAnError) {
  open("a.md");
  plant(kKey, kId1, RecoveryKind::RecoveryPoint, "a.md", "here\n", 10);
  plant("other", kId2, RecoveryKind::RecoveryPoint, "a.md", "away\n", 20);

  // The other folders cannot be listed: their rows are hidden, this vault's remain.
  const std::size_t before = fs.calls(FsOp::ReadDir);
  ASSERT_EQ(history_core(*session).value().size(), 2u);
  const std::size_t per_listing = fs.calls(FsOp::ReadDir) - before;
  // The failure below is aimed at the second directory read, so a listing that made only one would
  // never meet it.
  ASSERT_GE(per_listing, 2u);
  fs.fail_nth(FsOp::ReadDir, 2, EIO);
  auto rows = history_core(*session);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id.str(), kId1);

  // This vault's folder cannot be listed when it is read afresh (as after opening the vault): the
  // command fails with the store's text.
  fs.clear();
  forget_record_index(session->recovery_store, kKey);
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  auto failed = history_core(*session);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, HistoryError::Kind::Recovery);
  // Only the start is compared, up to the folder's path, which leaves the wording of the cause
  // open.
  EXPECT_TRUE(error_text(failed.error()).starts_with("복구 저장소 오류: " + folder(kKey) + ": "))
      << error_text(failed.error());
  fs.clear();
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  // Reading a version lists the records first, so the failed listing is reported here too, and not
  // as an id that is no version of this document.
  EXPECT_TRUE(error_text(history_text_core(*session, kId1).error()).starts_with("복구 저장소 오류: "));
}

}  // namespace
}  // namespace mf
