/*
 * Exercises the recovery store on real temporary folders, through a file-system object that can
 * fail a chosen call or log the calls made. The first group of tests covers error texts, folder
 * names and opening, then the life of a record: saving, resolving, reading, listing, deleting and
 * moving to another key's folder. The second group covers the in-memory index, by counting how
 * often a folder is listed. Records are either saved through the store or planted as files, and a
 * test that plants files behind a loaded index has to forget that index before it lists. Much of
 * the checking is about the order of flushes, renames and removals, since this decides what is
 * left when an operation stops half-way.
 */
#include "core/storage/recovery.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/base/sha256.h"
#include "core/base/ulid.h"
#include "core/platform/testing/fault_fs.h"
#include "core/storage/recovery_test_support.h"
#include "core/storage/retention.h"

namespace mf {
namespace {

using testing::CallLog;
using testing::exists;
using testing::file_bytes;
using testing::meta_of;
using testing::mode_of;
using testing::names_in;
using testing::plant_record;
using testing::put_file;

// Fixed ids for planted records. They sort in the order of their last digit, which the tests on
// list order use.
constexpr const char* kId1 = "01HZZZZZZZZZZZZZZZZZZZZZZ1";
constexpr const char* kId2 = "01HZZZZZZZZZZZZZZZZZZZZZZ2";
constexpr const char* kId3 = "01HZZZZZZZZZZZZZZZZZZZZZZ3";

// Dereferences the parse result unchecked, so it is meant for literals that are valid vault paths.
VaultPath vp(std::string_view text) { return *parse_vault_path(text); }

// The store's message for an injected EIO: the path the failing call was about, then the system's
// text and number. Tests use it to check which file an error names.
std::string eio_text(const std::string& path) {
  return "복구 저장소 오류: " + path + ": Input/output error (os error 5)";
}

// Keeps the order of the list, so a caller can check the sorting of a document's records.
std::vector<std::string> ids_of(const std::vector<RecordSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id.str());
  return out;
}

// Sorts the ids, unlike the overload above: a folder's records are compared as a set here,
// whatever order they were read in.
std::vector<std::string> ids_of(const std::vector<StoredRecord>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.id);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs each test on a store whose clock stands at 1700000000000. Saves made through the helper
// below carry a time given by the test instead, so the two sources of time can be told apart in
// the results.
class RecoveryStoreTest : public testing::StoreTest {
 protected:
  RecoveryStoreTest() : StoreTest(1700000000000) {}

  RecoveryId save(std::string_view key, std::string_view doc, RecoveryKind kind, std::string_view bytes,
                  std::int64_t now = 1000) {
    // Uses the form that takes a time. A failed save is recorded as a test failure and gives an
    // empty id, so the test runs on to its other checks.
    auto id = save_recovery_record_at(store, key, vp(doc), kind, bytes, now);
    EXPECT_TRUE(id.has_value()) << (id ? "" : display_recovery_error(id.error()));
    return id.value_or(RecoveryId());
  }
};

TEST(RecoveryErrorText, ShowsTheIdInItsDebugForm) {
  struct Case {
    RecoveryError error;
    const char* expected;
  };
  const Case cases[] = {
      {RecoveryError::not_found(RecoveryId(kId1)), "복구 데이터가 없다: RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ1\")"},
      {RecoveryError::not_conflict_copy(RecoveryId(kId1)),
       "충돌 보관본이 아니다: RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ1\")"},
      {RecoveryError::corrupt(RecoveryId(kId1)),
       "복구 데이터가 손상되었다: RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ1\")"},
      {RecoveryError::invalid_id(RecoveryId("abc")), "잘못된 복구 ID: RecoveryId(\"abc\")"},
      {RecoveryError::invalid_id(RecoveryId("")), "잘못된 복구 ID: RecoveryId(\"\")"},
      {RecoveryError::invalid_id(RecoveryId("a\"b\\c")), "잘못된 복구 ID: RecoveryId(\"a\\\"b\\\\c\")"},
      {RecoveryError::invalid_id(RecoveryId("a\nb\tc\rd")), "잘못된 복구 ID: RecoveryId(\"a\\nb\\tc\\rd\")"},
      {RecoveryError::invalid_id(RecoveryId(std::string("\x01\x7f", 2) + std::string(1, '\0'))),
       "잘못된 복구 ID: RecoveryId(\"\\u{1}\\u{7f}\\0\")"},
      {RecoveryError::invalid_id(RecoveryId("메모's")), "잘못된 복구 ID: RecoveryId(\"메모's\")"},
      {RecoveryError::storage("/r/x.bin: No such file or directory (os error 2)"),
       "복구 저장소 오류: /r/x.bin: No such file or directory (os error 2)"},
  };
  // Both ways of getting the text must agree, so a caller may use either.
  for (const auto& c : cases) {
    EXPECT_EQ(display_recovery_error(c.error), c.expected);
    EXPECT_EQ(error_text(c.error), c.expected);
  }
  EXPECT_EQ(recovery_id_debug(RecoveryId(kId2)), "RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ2\")");
}

// A folder counts only with exactly 32 lower-case hex digits. The false rows miss that by one
// thing each: letter case, one digit fewer, one digit more, a `g` in the middle, and no name at
// all.
TEST(RecoveryLayout, VaultFolderNames) {
  struct Case {
    std::string name;
    bool counts;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789ABCDEF0123456789ABCDEF", false},
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef0123456789abcdef0", false},
      {"0123456789abcdeg0123456789abcdef", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_vault_folder_name(c.name), c.counts) << c.name;
}

// The SHA-256 of "abc" starts with ba7816bf and has 64 hex digits; the folder name is the first 32
// of them. The key itself does not show in the path, so a key such as /home/u/vault needs no
// escaping.
TEST(RecoveryLayout, FolderIsTheRootAndThirtyTwoDigitsOfTheKeysDigest) {
  EXPECT_EQ(recovery_folder_for_key("/data/recovery", "abc"), "/data/recovery/ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(recovery_folder_for_key("/data/recovery", "01J0VAULTIDVAULTIDVAULTID0"),
            "/data/recovery/" + sha256_hex_of("01J0VAULTIDVAULTIDVAULTID0").substr(0, 32));
  EXPECT_EQ(recovery_record_path("/r/f", "X.bin"), "/r/f/X.bin");
}

// Each level that opening creates gets mode 0700, the parents as well as the last one. Opening
// again finds the folder in place and must not take that for an error.
TEST(RecoveryOpen, CreatesTheFolderAndItsParentsPrivately) {
  TempDir dir;
  auto store = open_recovery_store(dir.at("local/app/recovery"));
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->root, dir.at("local/app/recovery"));
  for (const char* sub : {"local", "local/app", "local/app/recovery"}) EXPECT_EQ(mode_of(dir.at(sub)), 0700u) << sub;
  EXPECT_TRUE(open_recovery_store(dir.at("local/app/recovery")).has_value()) << "opening again";
}

TEST(RecoveryOpen, MakesTheRootAbsoluteAndClean) {
  TempDir dir;
  struct Case {
    std::string given;
    std::string root;
  };
  // Relative paths are taken from the working folder, then `.` parts, doubled slashes and the
  // trailing slash go: `./a/./b//` becomes a/b below it. Without one spelling per folder, an equal
  // root could not be told by comparing text.
  const Case cases[] = {
      {"rec", dir.at("rec")},
      {"./a/./b//", dir.at("a/b")},
      {dir.at("c/"), dir.at("c")},
      {dir.path() + "//d/.", dir.at("d")},
  };
  std::string before = std::filesystem::current_path().string();
  // The working folder belongs to the whole process, so it is changed only around the loop and put
  // back for the tests that follow.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const auto& c : cases) {
    auto store = open_recovery_store(c.given);
    ASSERT_TRUE(store.has_value()) << c.given;
    EXPECT_EQ(store->root, c.root) << c.given;
    EXPECT_TRUE(exists(c.root)) << c.given;
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(RecoveryOpen, Failures) {
  TempDir dir;
  // The path is empty, so nothing stands between the two colons of the message.
  EXPECT_EQ(display_recovery_error(open_recovery_store("").error()),
            "복구 저장소 오류: : cannot make an empty path absolute");

  // A file in the place of the root gives EEXIST, while a file in the place of a parent gives
  // ENOTDIR. In both cases the message names the path that was asked for.
  put_file(dir.at("file"), "x");
  EXPECT_EQ(display_recovery_error(open_recovery_store(dir.at("file")).error()),
            "복구 저장소 오류: " + (dir.at("file")) + ": File exists (os error 17)");
  EXPECT_EQ(display_recovery_error(open_recovery_store(dir.at("file/rec")).error()),
            "복구 저장소 오류: " + (dir.at("file/rec")) + ": Not a directory (os error 20)");

  // The first folder to be made is x, yet the error names x/y, the root the caller gave.
  FaultFs fs;
  fs.fail_always(FsOp::Mkdir, EIO);
  EXPECT_EQ(display_recovery_error(open_recovery_store(dir.at("x/y"), fs).error()), eio_text(dir.at("x/y")));

  // Only a relative path needs the working folder. When that cannot be found, the message shows
  // the path as given, since there is no absolute one yet.
  FaultFs no_cwd;
  no_cwd.fail_always(FsOp::CurrentDir, ENOENT);
  EXPECT_EQ(display_recovery_error(open_recovery_store("rel", no_cwd).error()),
            "복구 저장소 오류: rel: No such file or directory (os error 2)");
}

TEST_F(RecoveryStoreTest, SavedRecordIsABodyAndItsMetadata) {
  RecoveryId id = save("vault-key", "notes/plan.md", RecoveryKind::RecoveryPoint, "abc", 1700000000123);
  ASSERT_TRUE(is_ulid_text(id.str()));
  std::string f = folder("vault-key");
  // The root holds one folder, named by the key's digest, and that folder holds exactly two files,
  // so no .json.tmp stays behind after a save.
  EXPECT_EQ(names_in(store.root), std::set<std::string>{sha256_hex_of("vault-key").substr(0, 32)});
  EXPECT_EQ(names_in(f), (std::set<std::string>{id.str() + ".bin", id.str() + ".json"}));
  EXPECT_EQ(file_bytes(f + "/" + id.str() + ".bin"), "abc");
  // `len` 3 and the digest both describe the body "abc". The time is the one given to the save,
  // not the clock's 1700000000000.
  EXPECT_EQ(file_bytes(f + "/" + id.str() + ".json"),
            "{\n  \"version\": 1,\n  \"kind\": \"recovery_point\",\n  \"doc\": \"notes/plan.md\",\n"
            "  \"len\": 3,\n  \"created_ms\": 1700000000123,\n  \"resolved_ms\": null,\n"
            "  \"sha256\": \"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"\n}");
  // Bodies are copies of the user's notes, so folder and files are closed to other accounts.
  EXPECT_EQ(mode_of(f), 0700u);
  EXPECT_EQ(mode_of(f + "/" + id.str() + ".bin"), 0600u);
  EXPECT_EQ(mode_of(f + "/" + id.str() + ".json"), 0600u);

  auto body = read_recovery_body(store, id);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, "abc");
}

TEST_F(RecoveryStoreTest, BinarySafeBodiesAndTheStoresClock) {
  // The length is passed because the text starts with a NUL, where a plain literal would end. The
  // seven bytes also hold an invalid UTF-8 byte, a CR LF pair and a byte-order mark, so any text
  // conversion on the way would change them.
  std::string bytes("\0\xff\r\n\xef\xbb\xbf", 7);
  auto id = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::ConflictCopy, bytes);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(read_recovery_body(store, *id).value(), bytes);
  auto listed = list_document_records(store, "k", vp("a.md")).value();
  ASSERT_EQ(listed.size(), 1u);
  // No time was passed to this save, so the record carries the store's clock.
  EXPECT_EQ(listed[0].created_ms, 1700000000000);
  EXPECT_EQ(listed[0].len, 7u);
  EXPECT_EQ(listed[0].kind, RecoveryKind::ConflictCopy);
  EXPECT_EQ(listed[0].resolved_ms, std::nullopt);
}

TEST_F(RecoveryStoreTest, AGivenDigestIsStoredAsTheComputedOneWouldBe) {
  const std::string bytes = "본문\n";
  // The caller has hashed the bytes already and hands the digest in. The body read below succeeds
  // only if the stored digest matches the bytes, and the comparison with the computed one shows
  // that both are written in the same form.
  auto given = save_recovery_record_digested(store, "k", vp("a.md"), RecoveryKind::RecoveryPoint, bytes,
                                             content_sha256(bytes));
  auto computed = save_recovery_record(store, "k", vp("b.md"), RecoveryKind::RecoveryPoint, bytes);
  ASSERT_TRUE(given && computed);
  EXPECT_EQ(read_recovery_body(store, *given).value(), bytes);
  auto meta_of_id = [&](const RecoveryId& id) { return read_record_meta(store, id).value().meta; };
  EXPECT_EQ(meta_of_id(*given).sha256, meta_of_id(*computed).sha256);
  EXPECT_EQ(meta_of_id(*given).created_ms, 1700000000000);
}

TEST_F(RecoveryStoreTest, WriteOrderFlushesTheBodyBeforeTheMetadataTakesItsName) {
  save("k", "a.md", RecoveryKind::RecoveryPoint, "first");  // the folder exists from here on
  CallLog log;
  log.attach(fs);
  RecoveryId id = save("k", "a.md", RecoveryKind::RecoveryPoint, "second");
  std::string f = folder("k");
  std::string bin = f + "/" + id.str() + ".bin";
  std::string tmp = f + "/" + id.str() + ".json.tmp";
  std::string json = f + "/" + id.str() + ".json";

  std::vector<std::pair<FsOp, std::string>> got;
  bool started = false;
  for (const auto& call : log.calls) {
    // Compares only from the first created file on; what the store does before that, such as
    // looking at folders, is left open.
    started = started || call.op == FsOp::CreateExclusive;
    if (started) got.emplace_back(call.op, call.op == FsOp::Rename ? call.path + " -> " + call.path2 : call.path);
  }
  // Metadata under its final name is what makes a record exist, so it comes last. The body's bytes
  // and then its name in the folder are flushed first; if the process stopped before the rename,
  // there would be a .bin without a .json, which no list shows. The last folder flush makes the
  // rename itself durable.
  std::vector<std::pair<FsOp, std::string>> want = {
      {FsOp::CreateExclusive, bin}, {FsOp::WriteAll, bin}, {FsOp::Fsync, bin}, {FsOp::Close, bin},
      {FsOp::FsyncDir, f},          {FsOp::CreateExclusive, tmp}, {FsOp::WriteAll, tmp},
      {FsOp::Fsync, tmp},           {FsOp::Close, tmp},     {FsOp::Rename, tmp + " -> " + json},
      {FsOp::FsyncDir, f},
  };
  EXPECT_EQ(got, want);
}

TEST_F(RecoveryStoreTest, RecreatesAMissingRoot) {
  // The root disappears after the store was opened, so the save has to make it again, with the
  // same private mode as opening gives.
  std::filesystem::remove_all(store.root);
  RecoveryId id = save("k", "a.md", RecoveryKind::RecoveryPoint, "x");
  EXPECT_EQ(read_recovery_body(store, id).value(), "x");
  EXPECT_EQ(mode_of(store.root), 0700u);
}

TEST_F(RecoveryStoreTest, AnOwnSaveReplacesOnlyTheSameDocumentsOwnSaves) {
  // Only `first` and `resolved` should be gone at the end. The others differ from them in one
  // respect each: the document, the letter case of the path, the kind, or the key.
  RecoveryId first = save("k", "a.md", RecoveryKind::OwnSave, "1");
  RecoveryId resolved = save("k", "b.md", RecoveryKind::OwnSave, "r");
  // Being resolved does not keep an own save: the next one for b.md replaces it all the same.
  ASSERT_TRUE(resolve_recovery_record_at(store, resolved, 5).has_value());
  RecoveryId other_doc = save("k", "c.md", RecoveryKind::OwnSave, "c");
  RecoveryId other_case = save("k", "A.md", RecoveryKind::OwnSave, "A");
  RecoveryId copy = save("k", "a.md", RecoveryKind::ConflictCopy, "cc");
  RecoveryId point = save("k", "a.md", RecoveryKind::RecoveryPoint, "rp");
  RecoveryId elsewhere = save("other", "a.md", RecoveryKind::OwnSave, "e");

  RecoveryId second = save("k", "a.md", RecoveryKind::OwnSave, "2");
  RecoveryId b_again = save("k", "b.md", RecoveryKind::OwnSave, "b2");

  auto in_k = ids_of(list_folder_records(fs, folder("k")).value());
  // Six records are left: the two new own saves, the two for other paths (A.md is not a.md), and
  // the copy and point for a.md, which an own save does not touch.
  std::vector<std::string> want = {second.str(), b_again.str(), other_doc.str(), other_case.str(), copy.str(),
                                   point.str()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(in_k, want);
  EXPECT_FALSE(exists(folder("k") + "/" + first.str() + ".bin"));
  EXPECT_FALSE(exists(folder("k") + "/" + resolved.str() + ".bin"));
  EXPECT_EQ(ids_of(list_folder_records(fs, folder("other")).value()), std::vector<std::string>{elsewhere.str()});
}

// A write records its own save before it swaps and drops the earlier one after: in between both
// exist, and the new one must come out as the latest whatever the clock did.
TEST_F(RecoveryStoreTest, AnOwnSaveKeptBesideTheEarlierOneSortsAfterIt) {
  // In the second pass the earlier record lies a minute ahead of the store's clock, as after a
  // clock was set back. A new record stamped with the plain clock time would then sort before it.
  const std::int64_t now = clock.now_ms();
  for (std::int64_t earlier_ms : {now, now + 60'000}) {  // the same millisecond; a clock set back
    SCOPED_TRACE(earlier_ms);
    // With equal times the order rests on the ids. Repeating the round makes it unlikely that a
    // new id sorts last by mere chance.
    for (int round = 0; round < 20; ++round) {
      save("k", "a.md", RecoveryKind::OwnSave, "earlier", earlier_ms);
      // This record is one millisecond later but belongs to another document. The new save must
      // take its time from a.md's earlier save alone, which the check on created_ms below would
      // show: `earlier_ms`, not `earlier_ms + 1`.
      RecoveryId other = save("k", "b.md", RecoveryKind::OwnSave, "other", earlier_ms + 1);
      auto next = save_own_save_keeping_earlier(store, "k", vp("a.md"), "next");
      ASSERT_TRUE(next) << display_recovery_error(next.error());
      auto listed = list_document_records(store, "k", vp("a.md")).value();
      ASSERT_EQ(listed.size(), 2u);
      EXPECT_EQ(listed[1].id, *next);
      // The new record takes over the earlier one's time instead of the clock's. With now + 60000
      // on both, the id decides, and it has to be the larger one.
      EXPECT_EQ(listed[1].created_ms, earlier_ms);
      EXPECT_TRUE(is_ulid_text(next->str()));
      ASSERT_TRUE(drop_other_own_saves(store, "k", vp("a.md"), *next));
      EXPECT_EQ(ids_of(list_document_records(store, "k", vp("a.md")).value()), std::vector<std::string>{next->str()});
      EXPECT_EQ(list_document_records(store, "k", vp("b.md")).value().at(0).id, other);
      // Without an id to keep, all own saves of the document go, the last one included. This also
      // leaves a.md empty for the next round.
      ASSERT_TRUE(drop_other_own_saves(store, "k", vp("a.md"), std::nullopt));
      EXPECT_TRUE(list_document_records(store, "k", vp("a.md")).value().empty());
    }
  }
}

// Earlier own saves must be found by the parsed kind and path. A search for the store's own bytes
// in the file would miss each of the first three records.
TEST_F(RecoveryStoreTest, AnOwnSaveFindsEarlierOnesInAnyJsonLayout) {
  // Written by hand, other programs' layouts: escapes anywhere, no white space.
  auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  std::string f = folder("k");
  const std::string k4 = "01HZZZZZZZZZZZZZZZZZZZZZZ4", k5 = "01HZZZZZZZZZZZZZZZZZZZZZZ5";
  plant_record(f, kId1, meta_of(RecoveryKind::OwnSave, "노트.md", "1", 1), "1");
  put_file(f + "/" + kId1 + ".json", replaced(file_bytes(f + "/" + kId1 + ".json"), "\"own_save\"",
                                              "\"own\\u005fsave\""));
  plant_record(f, kId2, meta_of(RecoveryKind::OwnSave, "노트.md", "2", 2), "2");
  // The two escapes are the letters of 노트, so the parsed path equals the one saved below.
  put_file(f + "/" + kId2 + ".json",
           replaced(file_bytes(f + "/" + kId2 + ".json"), "\"노트.md\"", "\"\\ub178\\ud2b8.md\""));
  plant_record(f, kId3, meta_of(RecoveryKind::OwnSave, "노트.md", "3", 3), "3");
  // dump() without an indent writes no white space between the members, unlike the store's own
  // layout.
  auto compact = parse_json_strict(file_bytes(f + "/" + kId3 + ".json")).value().dump();
  ASSERT_EQ(compact.find(' '), std::string::npos);
  put_file(f + "/" + kId3 + ".json", compact);
  // Another document whose name ends in the same text, and the note's conflict copy, stay.
  plant_record(f, k4, meta_of(RecoveryKind::OwnSave, "다른 노트.md", "4", 4), "4");
  plant_record(f, k5, meta_of(RecoveryKind::ConflictCopy, "노트.md", "5", 5), "5");

  RecoveryId next = save("k", "노트.md", RecoveryKind::OwnSave, "next");
  auto left = ids_of(list_folder_records(fs, f).value());
  std::sort(left.begin(), left.end());
  // The list is in id order, so this comparison also needs the generated id to sort after the two
  // planted ones.
  EXPECT_EQ(left, (std::vector<std::string>{k4, k5, next.str()}));
}

TEST_F(RecoveryStoreTest, FailedOwnSaveCleanUpStillLeavesTheNewRecord) {
  RecoveryId old = save("k", "a.md", RecoveryKind::OwnSave, "old");
  // The first removal is that of the old record's metadata, which happens after the new record is
  // complete.
  fs.fail_nth(FsOp::Unlink, 1, EIO);
  auto id = save_recovery_record_at(store, "k", vp("a.md"), RecoveryKind::OwnSave, "new", 2000);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(display_recovery_error(id.error()), eio_text(folder("k") + "/" + old.str() + ".json"));
  // The save answered an error although its record is there: the caller cannot take an error to
  // mean that nothing was stored. The old record was not touched either, so both are listed, in
  // the order of their times 1000 and 2000.
  auto listed = list_document_records(store, "k", vp("a.md")).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, old);
  EXPECT_EQ(read_recovery_body(store, listed[1].id).value(), "new");
}

// Fails each step of a save in turn and checks three things: which file the error names, which
// files are left, and whether the record is listed. Leftovers are allowed as long as no list shows
// them.
TEST_F(RecoveryStoreTest, WriteFailuresNameTheirFileAndListNothingIncomplete) {
  std::string f = folder("k");
  struct Case {
    const char* name;
    FsOp op;
    std::size_t nth;
    // A plain function pointer is enough, because the lambdas below capture nothing. The id is
    // passed in, since it is only known after the save.
    std::string (*path)(const std::string& folder, const std::string& id);
    bool listed;  // the record is complete although the call failed
    std::set<std::string> left;  // extensions left on disk for the new id
  };
  auto folder_path = [](const std::string& folder, const std::string&) { return folder; };
  auto bin = [](const std::string& folder, const std::string& id) { return folder + "/" + id + ".bin"; };
  auto tmp = [](const std::string& folder, const std::string& id) { return folder + "/" + id + ".json.tmp"; };
  auto json = [](const std::string& folder, const std::string& id) { return folder + "/" + id + ".json"; };
  // `nth` counts calls of one kind: the first exclusive create, write and flush belong to the body
  // and the second to the metadata's temporary file. A failed create leaves no file, while a
  // failed write, flush or close leaves the one already made. Only in the last row has the rename
  // happened, so only there is the record listed.
  const Case cases[] = {
      {"body cannot be created", FsOp::CreateExclusive, 1, bin, false, {}},
      {"body write fails", FsOp::WriteAll, 1, bin, false, {".bin"}},
      {"body flush fails", FsOp::Fsync, 1, bin, false, {".bin"}},
      {"body close fails", FsOp::Close, 1, bin, false, {".bin"}},
      {"folder flush after the body fails", FsOp::FsyncDir, 1, folder_path, false, {".bin"}},
      {"metadata temp cannot be created", FsOp::CreateExclusive, 2, tmp, false, {".bin"}},
      {"metadata write fails", FsOp::WriteAll, 2, tmp, false, {".bin", ".json.tmp"}},
      {"metadata flush fails", FsOp::Fsync, 2, tmp, false, {".bin", ".json.tmp"}},
      {"metadata rename fails", FsOp::Rename, 1, json, false, {".bin", ".json.tmp"}},
      {"folder flush after the rename fails", FsOp::FsyncDir, 2, folder_path, true, {".bin", ".json"}},
  };
  ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
  for (const auto& c : cases) {
    // A fresh folder for each row, so the names found afterwards come from this save alone. Making
    // it here also means that the save finds its folder in place.
    std::filesystem::remove_all(f);
    ASSERT_EQ(::mkdir(f.c_str(), 0700), 0);
    fs.clear();
    fs.fail_nth(c.op, c.nth, EIO);
    auto id = save_recovery_record_at(store, "k", vp("a.md"), RecoveryKind::RecoveryPoint, "body", 1);
    // A fault that was not reached must not strike the listing and reading below.
    fs.clear();
    ASSERT_FALSE(id.has_value()) << c.name;
    auto names = names_in(f);
    // The failed call gives no id, so it is taken from the files left: the first 26 characters of
    // a name are the id, the rest is the extension.
    std::string new_id = names.empty() ? std::string() : names.begin()->substr(0, 26);
    std::set<std::string> left;
    for (const auto& n : names) left.insert(n.substr(26));
    EXPECT_EQ(left, c.left) << c.name;
    std::string text = display_recovery_error(id.error());
    if (!new_id.empty()) {
      EXPECT_EQ(text, eio_text(c.path(f, new_id))) << c.name;
    } else {
      // Nothing was left to take the id from, so only the text before and after it can be checked.
      EXPECT_TRUE(text.starts_with("복구 저장소 오류: " + f + "/") && text.ends_with(".bin: Input/output error (os error 5)"))
          << c.name << ": " << text;
    }
    auto listed = list_document_records(store, "k", vp("a.md")).value();
    EXPECT_EQ(listed.size(), c.listed ? 1u : 0u) << c.name;
    for (const auto& s : listed) EXPECT_TRUE(read_recovery_body(store, s.id).has_value()) << c.name;
  }
  // For a key not used before, the save has to make the folder first, and a failure there names
  // the folder.
  fs.fail_nth(FsOp::Mkdir, 1, EIO);
  auto id = save_recovery_record_at(store, "new-key", vp("a.md"), RecoveryKind::RecoveryPoint, "b", 1);
  EXPECT_EQ(display_recovery_error(id.error()), eio_text(folder("new-key")));
}

TEST_F(RecoveryStoreTest, ResolvingKeepsTheFirstTimeAndRefusesRecoveryPoints) {
  RecoveryId copy = save("k", "a.md", RecoveryKind::ConflictCopy, "c", 100);
  RecoveryId own = save("k", "a.md", RecoveryKind::OwnSave, "o", 100);
  RecoveryId point = save("k", "a.md", RecoveryKind::RecoveryPoint, "p", 100);
  RecoveryId away = save("elsewhere", "a.md", RecoveryKind::ConflictCopy, "e", 100);

  ASSERT_TRUE(resolve_recovery_record_at(store, copy, 500).has_value());
  // The second call succeeds but changes nothing: 500 stays, not 900.
  ASSERT_TRUE(resolve_recovery_record_at(store, copy, 900).has_value());
  // No time is given, so the store's clock is used. Own saves can be resolved as well as conflict
  // copies.
  ASSERT_TRUE(resolve_recovery_record(store, own).has_value());
  // Only the id is passed, never the key, so the record has to be found in whichever vault folder
  // holds it.
  ASSERT_TRUE(resolve_recovery_record_at(store, away, 700).has_value());
  auto point_text = resolve_recovery_record_at(store, point, 500);
  ASSERT_FALSE(point_text.has_value());
  EXPECT_EQ(display_recovery_error(point_text.error()),
            "충돌 보관본이 아니다: RecoveryId(\"" + point.str() + "\")");

  auto resolved = [&](std::string_view key, const RecoveryId& id) {
    auto listed = list_document_records(store, key, vp("a.md")).value();
    for (const auto& s : listed)
      if (s.id == id) return s.resolved_ms;
    // -1 stands for a record that is not listed, which keeps that case apart from the empty value
    // of an unresolved one.
    return std::optional<std::int64_t>(-1);
  };
  EXPECT_EQ(resolved("k", copy), 500);
  EXPECT_EQ(resolved("k", own), 1700000000000);
  EXPECT_EQ(resolved("k", point), std::nullopt);
  EXPECT_EQ(resolved("elsewhere", away), 700);
  std::string f = folder("k");
  // Resolving writes the metadata anew. Comparing all its bytes shows that only the time was added
  // and that kind, path, length, creation time and digest stayed the same.
  EXPECT_EQ(file_bytes(f + "/" + copy.str() + ".json"),
            serialize_recovery_meta(meta_of(RecoveryKind::ConflictCopy, "a.md", "c", 100, 500)));
  EXPECT_EQ(read_recovery_body(store, copy).value(), "c");
  EXPECT_FALSE(exists(f + "/" + copy.str() + ".json.tmp"));

  EXPECT_EQ(display_recovery_error(resolve_recovery_record(store, RecoveryId(kId3)).error()),
            "복구 데이터가 없다: RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ3\")");
  // The same letters in lower case are a malformed id, which is a different error from a
  // well-formed id without a record.
  EXPECT_EQ(display_recovery_error(resolve_recovery_record(store, RecoveryId("01hzzzzzzzzzzzzzzzzzzzzzz3")).error()),
            "잘못된 복구 ID: RecoveryId(\"01hzzzzzzzzzzzzzzzzzzzzzz3\")");
}

TEST_F(RecoveryStoreTest, ReadingABody) {
  std::string f = folder("k");
  RecoveryId good = save("k", "a.md", RecoveryKind::RecoveryPoint, "hello");

  // The body has the right length but one other letter, so only the digest can show the damage.
  plant_record(f, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "hello", 1), "hellp");
  auto wrong_len = meta_of(RecoveryKind::RecoveryPoint, "a.md", "hello", 1);
  wrong_len.len = 99;
  plant_record(f, kId2, wrong_len, "hello");
  put_file(f + "/" + kId3 + ".json", "{not json");
  const std::string trailing = std::string("01HZZZZZZZZZZZZZZZZZZZZZZ4");
  // The object is complete, but a brace follows it. Taking the first object and ignoring the rest
  // would hide a file that was overwritten by a shorter one.
  put_file(f + "/" + trailing + ".json",
           serialize_recovery_meta(meta_of(RecoveryKind::RecoveryPoint, "a.md", "x", 1)) + "\n}");
  put_file(f + "/" + trailing + ".bin", "x");
  const std::string bodiless = "01HZZZZZZZZZZZZZZZZZZZZZZ5";
  put_file(f + "/" + bodiless + ".json", serialize_recovery_meta(meta_of(RecoveryKind::RecoveryPoint, "a.md", "x", 1)));

  EXPECT_EQ(read_recovery_body(store, good).value(), "hello");
  EXPECT_EQ(display_recovery_error(read_recovery_body(store, RecoveryId(kId1)).error()),
            "복구 데이터가 손상되었다: RecoveryId(\"01HZZZZZZZZZZZZZZZZZZZZZZ1\")");
  EXPECT_EQ(read_recovery_body(store, RecoveryId(kId2)).value(), "hello") << "len is not compared";

  for (const std::string& bad : {std::string(kId3), trailing}) {
    auto err = read_recovery_body(store, RecoveryId(bad));
    ASSERT_FALSE(err.has_value());
    // Metadata that cannot be read is a storage error naming the .json file. Corrupt is kept for a
    // body that does not match its digest.
    EXPECT_EQ(err.error().kind, RecoveryError::Kind::Storage);
    EXPECT_TRUE(display_recovery_error(err.error()).starts_with("복구 저장소 오류: " + f + "/" + bad + ".json: "))
        << display_recovery_error(err.error());
  }
  EXPECT_EQ(display_recovery_error(read_recovery_body(store, RecoveryId(bodiless)).error()),
            "복구 저장소 오류: " + f + "/" + bodiless + ".bin: No such file or directory (os error 2)");

  auto listed = ids_of(list_document_records(store, "k", vp("a.md")).value());
  std::sort(listed.begin(), listed.end());
  // Listing looks at metadata only, so the records with a damaged or missing body are listed. A
  // caller must still expect the read of a listed record to fail.
  EXPECT_EQ(listed, (std::vector<std::string>{kId1, kId2, bodiless, good.str()}))
      << "unreadable metadata hides its record";

  EXPECT_EQ(display_recovery_error(read_recovery_body(store, RecoveryId("x")).error()),
            "잘못된 복구 ID: RecoveryId(\"x\")");
}

TEST_F(RecoveryStoreTest, ABodyLeftInAnotherFolderByACutShortAdoptionIsRead) {
  std::string home = folder("k"), away = folder("other");
  auto meta = meta_of(RecoveryKind::RecoveryPoint, "a.md", "body", 1);
  plant_record(home, kId1, meta, "body");
  std::filesystem::create_directories(away);
  // Leaves the record as an adoption stopped between two moves would: metadata in one vault
  // folder, body in another.
  std::filesystem::rename(home + "/" + kId1 + ".bin", away + "/" + kId1 + ".bin");
  EXPECT_EQ(read_recovery_body(store, RecoveryId(kId1)).value(), "body");

  // A body found elsewhere counts only if it matches the digest. This one does not, so the answer
  // is the original failure, about the missing body next to the metadata, and not that the record
  // is corrupt.
  put_file(away + "/" + kId1 + ".bin", "another body");
  EXPECT_EQ(display_recovery_error(read_recovery_body(store, RecoveryId(kId1)).error()),
            "복구 저장소 오류: " + home + "/" + kId1 + ".bin: No such file or directory (os error 2)");
}

TEST_F(RecoveryStoreTest, DocumentListsMatchBytesAndSortByTimeThenId) {
  std::string f = folder("k");
  // Times are 10 for kId3, 20 for kId1 and 10 for kId2. The two with time 10 come first and are
  // put in order by id, which gives kId2, kId3, kId1.
  plant_record(f, kId3, meta_of(RecoveryKind::RecoveryPoint, "notes/a.md", "3", 10), "3");
  plant_record(f, kId1, meta_of(RecoveryKind::OwnSave, "notes/a.md", "1", 20, 25), "1");
  plant_record(f, kId2, meta_of(RecoveryKind::ConflictCopy, "notes/a.md", "2", 10), "2");
  // These differ from notes/a.md by letter case, by a space at the end and by a backslash. Paths
  // are compared byte by byte, so none of them belongs to the note.
  plant_record(f, "01HZZZZZZZZZZZZZZZZZZZZZZ4", meta_of(RecoveryKind::RecoveryPoint, "notes/A.md", "4", 1), "4");
  plant_record(f, "01HZZZZZZZZZZZZZZZZZZZZZZ5", meta_of(RecoveryKind::RecoveryPoint, "notes/a.md ", "5", 1), "5");
  plant_record(f, "01HZZZZZZZZZZZZZZZZZZZZZZ6", meta_of(RecoveryKind::RecoveryPoint, "notes\\a.md", "6", 1), "6");

  auto listed = list_document_records(store, "k", vp("notes/a.md")).value();
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{kId2, kId3, kId1}));
  EXPECT_EQ(listed[2], (RecordSummary{RecoveryId(kId1), vp("notes/a.md"), 1, 20, 25, RecoveryKind::OwnSave}));
  EXPECT_EQ(list_document_records(store, "k", vp("notes/A.md")).value().size(), 1u);
  // A key that has no folder gives an empty list and not an error, since a vault may not have
  // saved anything yet.
  EXPECT_TRUE(list_document_records(store, "no-such-key", vp("notes/a.md")).value().empty());
}

// A path that a vault could not hold gives no summary, so document lists leave the record out. It
// still counts as a record of its folder, which the folder listing in the loop shows.
TEST_F(RecoveryStoreTest, RecordsWhoseDocIsNotAVaultPathAreInNoList) {
  std::string f = folder("k");
  for (std::string doc : {"/abs.md", "a/../b.md", "a//b.md", "c:d.md", "x\\y.md"}) {
    plant_record(f, kId1, meta_of(RecoveryKind::RecoveryPoint, doc, "b", 1), "b");
    StoredRecord record{kId1, meta_of(RecoveryKind::RecoveryPoint, doc, "b", 1)};
    EXPECT_EQ(summarize_record(record), std::nullopt) << doc;
    EXPECT_EQ(list_folder_records(fs, f).value().size(), 1u) << doc;
  }
  // The empty path passes, unlike the ones above.
  StoredRecord root_doc{kId1, meta_of(RecoveryKind::RecoveryPoint, "", "b", 1)};
  EXPECT_TRUE(summarize_record(root_doc).has_value());
}

TEST_F(RecoveryStoreTest, OnlyUlidNamedMetadataFilesAreRecords) {
  std::string f = folder("k");
  auto meta = serialize_recovery_meta(meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 1));
  std::filesystem::create_directories(f);
  // The first name uses I, L, O and U, which the ULID alphabet leaves out. It is listed all the
  // same, so the name test is wider than the alphabet of generated ids.
  const std::string listed_names[] = {"ILOUILOUILOUILOUILOUILOU12", "01HZZZZZZZZZZZZZZZZZZZZZZ1"};
  for (const auto& n : listed_names) put_file(f + "/" + n + ".json", meta);
  // Each name breaks one rule: lower-case letters, an upper-case extension, a temporary file, a
  // body, two wrong lengths, a hyphen, and bytes that are not UTF-8. The content is valid
  // metadata, so only the name can keep them out.
  for (const char* n : {"01hzzzzzzzzzzzzzzzzzzzzzz1.json", "01HZZZZZZZZZZZZZZZZZZZZZZ2.JSON",
                        "01HZZZZZZZZZZZZZZZZZZZZZZ3.json.tmp", "01HZZZZZZZZZZZZZZZZZZZZZZ4.bin",
                        "01HZZZZZZZZZZZZZZZZZZZZZ5.json", "01HZZZZZZZZZZZZZZZZZZZZZZ66.json",
                        "01HZZZZZZZZZZZZZZZZZZZ-ZZ7.json", "\xff\xfe.json"})
    put_file(f + "/" + n, meta);
  // A folder with a fitting name is passed over, and it must not make the listing fail either.
  std::filesystem::create_directories(f + "/01HZZZZZZZZZZZZZZZZZZZZZZ8.json");
  // In byte order the digit 0 comes before I, so the second name is first.
  EXPECT_EQ(ids_of(list_folder_records(fs, f).value()),
            (std::vector<std::string>{listed_names[1], listed_names[0]}));
}

TEST_F(RecoveryStoreTest, OnlyRealLowerHexFoldersAreVaultFolders) {
  RecoveryId own = save("k", "a.md", RecoveryKind::RecoveryPoint, "own");
  RecoveryId away = save("other", "a.md", RecoveryKind::ConflictCopy, "away");
  auto meta = meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 5);
  std::string hex = "0123456789abcdef0123456789abcdef";
  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  // The names are wrong by letter case, by one digit too few and by one digit too many, though
  // each folder holds a complete record.
  plant_record(store.root + "/" + upper, kId1, meta, "b");
  plant_record(store.root + "/" + hex.substr(0, 31), kId2, meta, "b");
  plant_record(store.root + "/" + hex + "0", kId3, meta, "b");
  put_file(store.root + "/fedcba9876543210fedcba9876543210", "a file");
  plant_record(dir.at("outside"), "01HZZZZZZZZZZZZZZZZZZZZZZ4", meta, "b");
  // The link has a perfect name and leads to a folder with a valid record. It is not followed, so
  // nothing outside the root is listed, read or removed through the store.
  std::filesystem::create_directory_symlink(dir.at("outside"), store.root + "/" + hex);

  auto folders = list_vault_folders(fs, store.root).value();
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> want = {folder("k"), folder("other")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(folders, want);

  // Finds records of the same path under other keys. The folder of the given key is left out, so
  // each of the two calls sees only the other one's record.
  EXPECT_EQ(ids_of(list_records_elsewhere(store, "k", vp("a.md")).value()), std::vector<std::string>{away.str()});
  EXPECT_EQ(ids_of(list_records_elsewhere(store, "other", vp("a.md")).value()), std::vector<std::string>{own.str()});
  // Looking up an id goes through the same set of folders as the listing, so records in folders
  // that do not count are not found by their id either.
  for (const char* id : {kId1, kId2, kId3, "01HZZZZZZZZZZZZZZZZZZZZZZ4"})
    EXPECT_EQ(read_record_meta(store, RecoveryId(id)).error(), RecoveryError::not_found(RecoveryId(id))) << id;
  auto found = read_record_meta(store, away).value();
  EXPECT_EQ(found.folder, folder("other"));
}

TEST_F(RecoveryStoreTest, ListingFailures) {
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(display_recovery_error(list_folder_records(fs, folder("k")).error()), eio_text(folder("k")));
  // A missing vault folder is an empty one, while a folder that exists but cannot be read is an
  // error, as the line above shows.
  EXPECT_TRUE(list_folder_records(fs, folder("never-made")).value().empty());
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(display_recovery_error(list_records_elsewhere(store, "k", vp("a.md")).error()), eio_text(store.root));
  // A lookup by id has to list the root to know the vault folders. When that fails, the answer is
  // the storage error and not "not found", which a caller could take for a deleted record.
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(display_recovery_error(read_record_meta(store, RecoveryId(kId1)).error()), eio_text(store.root));
  std::filesystem::remove_all(store.root);
  // For the root the rule differs from that for a vault folder: if it is gone, the listing fails.
  EXPECT_EQ(display_recovery_error(list_vault_folders(fs, store.root).error()),
            "복구 저장소 오류: " + store.root + ": No such file or directory (os error 2)");
}

TEST_F(RecoveryStoreTest, Deleting) {
  std::string f = folder("k");
  plant_record(f, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 1), "b");
  put_file(f + "/" + kId2 + ".json", serialize_recovery_meta(meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 1)));
  put_file(f + "/" + kId3 + ".bin", "orphan body");

  ASSERT_TRUE(delete_recovery_record(fs, f, kId1).has_value());
  ASSERT_TRUE(delete_recovery_record(fs, f, kId2).has_value()) << "a missing body is fine";
  // With no metadata there is no record to delete, so the call fails at its first step and does
  // not go on to the body.
  auto missing_meta = delete_recovery_record(fs, f, kId3);
  EXPECT_EQ(display_recovery_error(missing_meta.error()),
            "복구 저장소 오류: " + f + "/" + kId3 + ".json: No such file or directory (os error 2)");
  EXPECT_EQ(names_in(f), std::set<std::string>{std::string(kId3) + ".bin"}) << "the body is left alone";

  plant_record(f, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 1), "b");
  CallLog log;
  log.attach(fs);
  ASSERT_TRUE(delete_recovery_record(fs, f, kId1).has_value());
  std::vector<std::pair<FsOp, std::string>> order;
  for (const auto& call : log.calls) order.emplace_back(call.op, call.path);
  // With the folder flushed in between, a stop at any point leaves either a whole record or a body
  // without metadata, which no list shows. Removing the body first could leave a listed record
  // that cannot be read.
  EXPECT_EQ(order, (std::vector<std::pair<FsOp, std::string>>{
                       {FsOp::Unlink, f + "/" + kId1 + ".json"}, {FsOp::FsyncDir, f}, {FsOp::Unlink, f + "/" + kId1 + ".bin"}}))
      << "the metadata is gone for good before the body goes";
  fs.clear();

  plant_record(f, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "b", 1), "b");
  // The second removal is the body's. The call reports the failure, but the record is already gone
  // from the lists because its metadata went first.
  fs.fail_nth(FsOp::Unlink, 2, EIO);
  EXPECT_EQ(display_recovery_error(delete_recovery_record(fs, f, kId1).error()), eio_text(f + "/" + kId1 + ".bin"));
  EXPECT_FALSE(exists(f + "/" + kId1 + ".json"));
}

TEST_F(RecoveryStoreTest, AdoptingIntoAMissingFolderMovesItWhole) {
  RecoveryId a = save("/home/u/vault", "a.md", RecoveryKind::RecoveryPoint, "a");
  RecoveryId b = save("/home/u/vault", "b.md", RecoveryKind::OwnSave, "b");
  std::string old_folder = folder("/home/u/vault");
  // Files that are no readable records come along, because the folder is moved as one piece and
  // not file by file.
  put_file(old_folder + "/" + kId1 + ".json", "unreadable");
  put_file(old_folder + "/" + kId2 + ".json.tmp", "partial");
  CallLog log;
  log.attach(fs);

  ASSERT_TRUE(adopt_recovery_folder(store, "/home/u/vault", "01J0VAULTIDVAULTIDVAULTID0").has_value());
  EXPECT_FALSE(exists(old_folder));
  std::string new_folder = folder("01J0VAULTIDVAULTIDVAULTID0");
  // Six names: two files for each of the two records, the unreadable metadata and the partial
  // temporary file.
  EXPECT_EQ(names_in(new_folder).size(), 6u);
  EXPECT_EQ(read_recovery_body(store, a).value(), "a");
  EXPECT_EQ(read_recovery_body(store, b).value(), "b");
  std::size_t renames = 0;
  for (const auto& call : log.calls) {
    EXPECT_NE(call.op, FsOp::Rename) << "a plain rename could replace";
    // One rename of the folder does the whole move, so there is no moment at which half of the
    // records are in the new place. The no-replace form fails if the target has appeared in the
    // meantime.
    if (call.op == FsOp::RenameNoReplace) {
      ++renames;
      EXPECT_EQ(call.path, old_folder);
      EXPECT_EQ(call.path2, new_folder);
    }
  }
  EXPECT_EQ(renames, 1u);
}

TEST_F(RecoveryStoreTest, AdoptingIntoAnExistingFolderNeverReplacesAFile) {
  std::string from = "/home/u/vault", to = "01J0VAULTIDVAULTIDVAULTID0";
  std::string old_folder = folder(from), new_folder = folder(to);
  auto meta = [](std::string_view body) { return meta_of(RecoveryKind::RecoveryPoint, "a.md", body, 1); };
  // kId1 has no counterpart in the new folder, while kId2 meets a body of the same name and kId3 a
  // metadata file. Each file is judged alone, so the partner of a blocked file still moves.
  plant_record(old_folder, kId1, meta("one"), "one");
  plant_record(old_folder, kId2, meta("two"), "two");
  plant_record(old_folder, kId3, meta("three"), "three");
  put_file(old_folder + "/01HZZZZZZZZZZZZZZZZZZZZZZ4.json.tmp", "partial");
  plant_record(new_folder, "01HZZZZZZZZZZZZZZZZZZZZZZ9", meta("target"), "target");
  put_file(new_folder + "/" + kId2 + ".bin", "someone else's body");
  put_file(new_folder + "/" + kId3 + ".json", serialize_recovery_meta(meta("mine")));
  CallLog log;
  log.attach(fs);

  ASSERT_TRUE(adopt_recovery_folder(store, from, to).has_value());
  for (const auto& call : log.calls) EXPECT_NE(call.op, FsOp::Rename) << call.path;

  // The two blocked files stay where they were, and the temporary file is not moved at all. The
  // old folder is therefore not empty and stays too.
  EXPECT_EQ(names_in(old_folder), (std::set<std::string>{std::string(kId2) + ".bin", std::string(kId3) + ".json",
                                                         "01HZZZZZZZZZZZZZZZZZZZZZZ4.json.tmp"}));
  EXPECT_EQ(file_bytes(new_folder + "/" + kId1 + ".bin"), "one");
  EXPECT_EQ(file_bytes(new_folder + "/" + kId2 + ".bin"), "someone else's body");
  EXPECT_EQ(file_bytes(new_folder + "/" + kId2 + ".json"), serialize_recovery_meta(meta("two")));
  EXPECT_EQ(file_bytes(new_folder + "/" + kId3 + ".bin"), "three");
  // The target's own metadata is kept, although a file of the same name wanted its place.
  EXPECT_EQ(file_bytes(new_folder + "/" + kId3 + ".json"), serialize_recovery_meta(meta("mine")));
  EXPECT_EQ(read_recovery_body(store, RecoveryId(kId1)).value(), "one");

  // With the leftovers gone, nothing is left to move, and the second adoption only has to remove
  // the empty folder.
  std::filesystem::remove(old_folder + "/" + kId2 + ".bin");
  std::filesystem::remove(old_folder + "/" + kId3 + ".json");
  std::filesystem::remove(old_folder + "/01HZZZZZZZZZZZZZZZZZZZZZZ4.json.tmp");
  ASSERT_TRUE(adopt_recovery_folder(store, from, to).has_value());
  EXPECT_FALSE(exists(old_folder)) << "an emptied folder is removed";
}

TEST_F(RecoveryStoreTest, AdoptingWithNothingToDo) {
  RecoveryId id = save("k", "a.md", RecoveryKind::RecoveryPoint, "x");
  // Same key, so source and target are one folder. Going on would mean moving files onto
  // themselves.
  ASSERT_TRUE(adopt_recovery_folder(store, "k", "k").has_value());
  ASSERT_TRUE(adopt_recovery_folder(store, "never-used", "k").has_value());
  // A plain file in the place of the source counts as nothing to adopt, just as a missing folder
  // does.
  put_file(folder("a-file"), "not a folder");
  ASSERT_TRUE(adopt_recovery_folder(store, "a-file", "k").has_value());
  EXPECT_EQ(read_recovery_body(store, id).value(), "x");
  EXPECT_FALSE(exists(folder("never-used")));
}

TEST_F(RecoveryStoreTest, AdoptionFailures) {
  std::string old_folder = folder("from");
  plant_record(old_folder, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "1", 1), "1");
  plant_record(old_folder, kId2, meta_of(RecoveryKind::RecoveryPoint, "a.md", "2", 1), "2");

  // The target is missing, so the first rename is the one for the whole folder. Its failure names
  // the source and leaves no target behind.
  fs.fail_nth(FsOp::RenameNoReplace, 1, EIO);
  EXPECT_EQ(display_recovery_error(adopt_recovery_folder(store, "from", "to").error()), eio_text(old_folder));
  EXPECT_FALSE(exists(folder("to")));

  // Now the target exists and files are moved one by one; the second of these moves fails.
  std::filesystem::create_directories(folder("to"));
  fs.fail_nth(FsOp::RenameNoReplace, 2, EIO);
  auto failed = adopt_recovery_folder(store, "from", "to");
  ASSERT_FALSE(failed.has_value());
  auto error = display_recovery_error(failed.error());
  EXPECT_TRUE(error.starts_with("복구 저장소 오류: " + old_folder + "/") && error.ends_with(".json: Input/output error (os error 5)"))
      << error;
  EXPECT_EQ(names_in(folder("to")).size(), 1u) << "what was moved stays moved";

  // Calling again picks up what is left, so a failed adoption needs no undoing. Both bodies read
  // back whole, and the source folder is gone.
  ASSERT_TRUE(adopt_recovery_folder(store, "from", "to").has_value());
  EXPECT_EQ(read_recovery_body(store, RecoveryId(kId1)).value(), "1");
  EXPECT_EQ(read_recovery_body(store, RecoveryId(kId2)).value(), "2");
  EXPECT_FALSE(exists(old_folder));

  std::filesystem::remove_all(folder("to"));
  plant_record(old_folder, kId1, meta_of(RecoveryKind::RecoveryPoint, "a.md", "1", 1), "1");
  // EEXIST makes it look as if the target had appeared just before the rename. That alone is not
  // reported: the adoption goes on with the target folder, and the error the caller sees is the
  // failed mkdir of that folder.
  fs.fail_nth(FsOp::RenameNoReplace, 1, EEXIST);
  fs.fail_nth(FsOp::Mkdir, 1, EIO);
  EXPECT_EQ(display_recovery_error(adopt_recovery_folder(store, "from", "to").error()), eio_text(folder("to")));
}

}  // namespace
}  // namespace mf

namespace mf {
namespace {

using testing::CallLog;
using testing::plant_record;
using testing::meta_of;

// Counts how often the folder of "k" is listed, so a test can tell an answer from memory from one
// that read the disk again. The count goes up only for that folder; listings of the root or of
// other keys do not disturb it.
class RecordIndexTest : public testing::StoreTest {
 protected:
  RecordIndexTest() : StoreTest(1700000000000) {}
  static VaultPath vp(std::string_view text) { return *parse_vault_path(text); }
  std::vector<std::string> ids(std::string_view key, std::string_view doc) {
    std::vector<std::string> out;
    // The list is moved into a named value before the loop: looping over value() of the temporary
    // can leave the loop with a destroyed result unless the language keeps loop temporaries alive.
    const auto listed = list_document_records(store, key, vp(doc)).value();
    for (const auto& r : listed) out.push_back(r.id.str());
    return out;
  }
  // Listings of the vault folder of "k" so far.
  std::size_t folder_reads() const { return *listings; }
  // Runs after the base class is built, so `fs` and `folder` can be used. The hook holds its own
  // share of the counter, which therefore lives as long as the hook does.
  std::shared_ptr<std::size_t> listings = [this] {
    auto count = std::make_shared<std::size_t>(0);
    // The comparison adds 1 for the folder of "k" and 0 for others.
    fs.hook(FsOp::ReadDir, [this, count](const FsCall& call) { *count += call.path == folder("k"); });
    return count;
  }();
};

// Once a folder is read, what the program stores, resolves and deletes is answered from memory;
// what others put there is seen once the folder is read afresh.
TEST_F(RecordIndexTest, AFolderIsReadOnceAndKeptInStepWithWhatTheProgramDoes) {
  // Fifty records of other documents stand in the same folder, so the list for a.md also has to
  // pick out its own.
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(save_recovery_record(store, "k", vp(fmt::format("other {}.md", i)), RecoveryKind::RecoveryPoint, "x"));
  auto point = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::RecoveryPoint, "p").value();
  ASSERT_TRUE(save_recovery_record(store, "k", vp("a.md"), RecoveryKind::OwnSave, "o"));
  auto copy = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::ConflictCopy, "c").value();
  EXPECT_EQ(ids("k", "a.md").size(), 3u);

  // The count is taken after the first list, when the folder has surely been read. From here on it
  // must not rise.
  const std::size_t reads = folder_reads();
  // This save has to find and drop the earlier own save, and the resolve has to find its record,
  // both without listing the folder.
  auto next = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::OwnSave, "o2").value();
  ASSERT_TRUE(resolve_recovery_record(store, copy));
  auto listed = list_document_records(store, "k", vp("a.md")).value();
  EXPECT_EQ(folder_reads(), reads) << "the folder was read again";
  // The clock stands still, so these records share one time and their order depends on the ids.
  // Both sides are sorted to compare them as sets.
  std::vector<std::string> want = {point.str(), copy.str(), next.str()};
  std::vector<std::string> got;
  for (const auto& r : listed) got.push_back(r.id.str());
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // Only the copy may have a time: the resolve reached the held entry and no other one.
  for (const auto& r : listed) EXPECT_EQ(r.resolved_ms.has_value(), r.id == copy);

  // Another store of the same root shares what is held.
  RecoveryStore again = open_recovery_store(store.root, fs, clock).value();
  EXPECT_EQ(list_document_records(again, "k", vp("a.md")).value(), listed);
  EXPECT_EQ(folder_reads(), reads);

  // A record put there behind the program's back is seen once the folder is read afresh.
  plant_record(folder("k"), "01HZZZZZZZZZZZZZZZZZZZZZZ7", meta_of(RecoveryKind::RecoveryPoint, "a.md", "h", 5), "h");
  // Still three: a planted file is not noticed while the folder's index is held.
  EXPECT_EQ(ids("k", "a.md").size(), 3u);
  forget_record_index(store, "k");
  EXPECT_EQ(ids("k", "a.md").size(), 4u);
  EXPECT_EQ(list_document_records(store, "k", vp("a.md")).value(),
            list_document_records(RecoveryStore{store.root, &fs, &clock}, "k", vp("a.md")).value())
      << "the index answers what reading the folder answers";
}

// Opening a vault reads its folder on a worker; the first list waits for that read instead of
// reading the folder again, and a store of the records then makes no listing.
TEST_F(RecordIndexTest, APreloadReadsTheFolderOnceAheadOfTheFirstList) {
  auto point = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::RecoveryPoint, "p").value();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(save_recovery_record(store, "k", vp(fmt::format("other {}.md", i)), RecoveryKind::OwnSave, "x"));
  // The saves above may have loaded the index already; without this the preload would have nothing
  // to read.
  forget_record_index(store, "k");
  const std::size_t reads = folder_reads();
  preload_record_index(store, "k");
  // Asks at once, while the worker may still be reading. The list must wait for that read, since
  // an answer from a half-filled index would be short.
  EXPECT_EQ(ids("k", "a.md"), std::vector<std::string>{point.str()});
  wait_for_store_work(store);
  // Counted only after the worker is done, so a late second read would show up here.
  EXPECT_EQ(folder_reads(), reads + 1);
  const NewRecord batch[] = {{RecoveryKind::OwnSave, "own", std::nullopt, false}};
  // The batch call returns one result for each record, in the order of the batch, so index 0 is
  // the own save.
  ASSERT_TRUE(save_recovery_records(store, "k", vp("a.md"), batch)[0]);
  EXPECT_EQ(ids("k", "a.md").size(), 2u);
  EXPECT_EQ(folder_reads(), reads + 1);

  // A folder that cannot be read is left for the first list, which answers the error.
  forget_record_index(store, "k");
  fs.fail_always(FsOp::ReadDir, EIO);
  // The preload has nobody to report to. Its failure must not be held as an empty folder, because
  // the list would then say that the document has no records.
  preload_record_index(store, "k");
  wait_for_store_work(store);
  EXPECT_FALSE(list_document_records(store, "k", vp("a.md")));
  fs.clear();
  // Once reading works again the folder is read afresh: the point and the own save are both there,
  // so the failure was not kept.
  EXPECT_EQ(ids("k", "a.md").size(), 2u);
}

TEST_F(RecordIndexTest, AdoptionAndRetentionLeaveNothingStale) {
  auto a = save_recovery_record(store, "/old/root", vp("a.md"), RecoveryKind::RecoveryPoint, "a").value();
  auto old_own = save_recovery_record_at(store, "k2", vp("a.md"), RecoveryKind::OwnSave, "o", 1).value();
  ASSERT_TRUE(resolve_recovery_record(store, old_own));
  // Listing both keys first puts both folders in memory, the new one as empty. Without that the
  // lists after the adoption would be read from disk and could not be stale.
  EXPECT_EQ(ids("/old/root", "a.md"), std::vector<std::string>{a.str()});
  EXPECT_EQ(ids("VAULTID", "a.md"), std::vector<std::string>{});
  ASSERT_TRUE(adopt_recovery_folder(store, "/old/root", "VAULTID"));
  EXPECT_EQ(ids("/old/root", "a.md"), std::vector<std::string>{});
  EXPECT_EQ(ids("VAULTID", "a.md"), std::vector<std::string>{a.str()});

  // Loads the folder of "k2" before the retention pass, for the same reason.
  EXPECT_EQ(ids("k2", "a.md"), std::vector<std::string>{old_own.str()});
  ASSERT_TRUE(prune_recovery_store(store, startup_retention_policy()));  // a resolved own save goes
  EXPECT_EQ(ids("k2", "a.md"), std::vector<std::string>{});
}

// Records stored together: each stands or falls by itself, and the flushes keep their orders.
TEST_F(RecordIndexTest, RecordsStoredTogether) {
  const std::string f = folder("k");
  const Sha256 digest = content_sha256("point");
  // The point brings its digest along, while the own save leaves it to the store. The last field
  // says whether earlier own saves are kept; it is true for the own save here.
  const NewRecord batch[] = {{RecoveryKind::RecoveryPoint, "point", digest, false},
                             {RecoveryKind::OwnSave, "own", std::nullopt, true}};
  auto earlier = save_recovery_record(store, "k", vp("a.md"), RecoveryKind::OwnSave, "earlier").value();

  CallLog log;
  log.attach(fs);
  auto stored = save_recovery_records(store, "k", vp("a.md"), batch);
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(stored[0] && stored[1]);
  EXPECT_EQ(read_recovery_body(store, *stored[0]).value(), "point");
  EXPECT_EQ(read_recovery_body(store, *stored[1]).value(), "own");
  // The earlier own save stays, and the new one comes after it.
  auto listed = list_document_records(store, "k", vp("a.md")).value();
  ASSERT_EQ(listed.size(), 3u);
  auto position = [&](const RecoveryId& id) {
    return std::find_if(listed.begin(), listed.end(), [&](const auto& r) { return r.id == id; }) - listed.begin();
  };
  // Compares places in the list rather than times, because the clock stands still and all three
  // records can share one time.
  EXPECT_LT(position(earlier), position(*stored[1]));

  // Gives the place of the first matching call. If there is none, it reports a failure and returns
  // the length of the log, which lies past every real place.
  auto at = [&](FsOp op, const std::string& path) {
    for (std::size_t i = 0; i < log.calls.size(); ++i)
      if (log.calls[i].op == op && log.calls[i].path == path) return i;
    ADD_FAILURE() << fs_op_name(op) << " " << path;
    return log.calls.size();
  };
  // The starting values make a missing call fail the checks: an absent rename or flush stays at
  // the length of the log.
  std::size_t first_rename = log.calls.size(), last_rename = 0, last_create = 0, names_flushed = log.calls.size();
  for (std::size_t i = 0; i < log.calls.size(); ++i) {
    if (log.calls[i].op == FsOp::Rename) first_rename = std::min(first_rename, i), last_rename = i;
    if (log.calls[i].op == FsOp::CreateExclusive) last_create = i;
  }
  // Looks for a folder flush between the last file created and the first rename. One such flush
  // covers the names of all the files of the batch, so there need not be one for each record.
  for (std::size_t i = last_create; i < first_rename; ++i)
    if (log.calls[i].op == FsOp::FsyncDir && log.calls[i].path == f) names_flushed = i;
  EXPECT_LT(names_flushed, first_rename) << "the names are flushed before any metadata takes its name";
  // The log may hold the calls of the two records mixed, so each rename is compared only with the
  // flushes of its own files.
  for (const auto& id : {stored[0]->str(), stored[1]->str()}) {
    // Body and metadata bytes are flushed before the metadata takes its name.
    const std::size_t rename = at(FsOp::Rename, f + "/" + id + ".json.tmp");
    EXPECT_LT(at(FsOp::Fsync, f + "/" + id + ".bin"), rename);
    EXPECT_LT(at(FsOp::Fsync, f + "/" + id + ".json.tmp"), rename);
  }
  bool flushed_after = false;
  // Starts at the last rename, because a flush before it would not make that rename durable.
  for (std::size_t i = last_rename; i < log.calls.size(); ++i)
    flushed_after |= log.calls[i].op == FsOp::FsyncDir && log.calls[i].path == f;
  EXPECT_TRUE(flushed_after) << "the folder is flushed once the metadata is in place";
  fs.clear();

  // Dropping the earlier own save takes its metadata now and its body after the folder's next
  // flush, which the next records bring.
  ASSERT_TRUE(drop_other_own_saves(store, "k", vp("a.md"), *stored[1]));
  // The record is gone with its metadata, while the body waits. If the body went before the folder
  // was flushed, a power cut could bring the metadata back without it.
  EXPECT_FALSE(testing::exists(f + "/" + earlier.str() + ".json"));
  EXPECT_TRUE(testing::exists(f + "/" + earlier.str() + ".bin"));
  CallLog later;
  later.attach(fs);
  // These records are for another document but in the same folder, and it is the folder's flush
  // that counts.
  ASSERT_TRUE(save_recovery_records(store, "k", vp("b.md"), batch)[0]);
  EXPECT_FALSE(testing::exists(f + "/" + earlier.str() + ".bin"));
  std::size_t folder_flush = later.calls.size(), body_gone = later.calls.size();
  for (std::size_t i = 0; i < later.calls.size(); ++i) {
    // Keeps only the first flush; the later ones of this batch say nothing about the order.
    if (later.calls[i].op == FsOp::FsyncDir && later.calls[i].path == f && folder_flush == later.calls.size())
      folder_flush = i;
    if (later.calls[i].op == FsOp::Unlink && later.calls[i].path == f + "/" + earlier.str() + ".bin") body_gone = i;
  }
  EXPECT_LT(folder_flush, body_gone);
  // `body_gone` starts at the length of the log, so the comparison above would also hold if the
  // body had never been removed. This check rules that out.
  EXPECT_LT(body_gone, later.calls.size());
  fs.clear();

  // The own save's body (the second file made) cannot be created: the point is stored all the same.
  fs.fail_nth(FsOp::CreateExclusive, 2, ENOSPC);
  auto half = save_recovery_records(store, "k", vp("a.md"), batch);
  // One record's failure does not undo or stop the other: a caller has to look at each result by
  // itself.
  ASSERT_TRUE(half[0]);
  ASSERT_FALSE(half[1]);
  EXPECT_TRUE(display_recovery_error(half[1].error()).find(".bin: No space left on device") != std::string::npos)
      << display_recovery_error(half[1].error());
  EXPECT_EQ(read_recovery_body(store, *half[0]).value(), "point");

  // No flush succeeds: neither is listed.
  const std::size_t before = list_document_records(store, "k", vp("a.md")).value().size();
  // Fails the file flushes only; with none of them done, no metadata may take its final name.
  fs.fail_always(FsOp::Fsync, EIO);
  auto none = save_recovery_records(store, "k", vp("a.md"), batch);
  fs.clear();
  EXPECT_FALSE(none[0] || none[1]);
  EXPECT_EQ(list_document_records(store, "k", vp("a.md")).value().size(), before);
  // The first count may come from memory. After forgetting, the folder is read from disk, which
  // shows that files left by the failed batch do not count as records there either.
  forget_record_index(store, "k");
  EXPECT_EQ(list_document_records(store, "k", vp("a.md")).value().size(), before);
}

}  // namespace
}  // namespace mf
