/*
 * Checks retention at three levels: the pure selection, the pass over real files in a temporary
 * folder, and the start-up entry. The selection is driven by a table of in-memory entries around a
 * fixed time. The pass tests plant records directly on disk, run the prune and then compare the
 * report and the names left in the folders. Their fixture holds a manual clock at the same fixed
 * time and a file layer that can fail a chosen call, which lets them test age limits to the
 * millisecond and errors at a chosen step.
 */
#include "core/storage/retention.h"

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "core/platform/testing/fault_fs.h"
#include "core/storage/recovery_test_support.h"

namespace mf {
namespace {

using testing::exists;
using testing::meta_of;
using testing::names_in;
using testing::plant_record;
using testing::put_file;
using testing::set_mtime_ms;

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kNow = 1000 * kDay;
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr RecoveryKind kPoint = RecoveryKind::RecoveryPoint;
constexpr RecoveryKind kCopy = RecoveryKind::ConflictCopy;
constexpr RecoveryKind kOwn = RecoveryKind::OwnSave;

// A 26-character id ending in the given number, so that ids sort by it.
std::string id_n(int n) {
  // Zero padding makes text order equal number order, which the tie cases rely on. `n` may have at
  // most seven digits; with more, the padding length would wrap.
  std::string digits = std::to_string(n);
  return "01HZZZZZZZZZZZZZZZZ" + std::string(7 - digits.size(), '0') + digits;
}

// The defaults describe an unresolved one-byte record of a single document in a single folder, so
// a case spells out only what it varies. `doc` must parse as a vault path, since the result is
// dereferenced unchecked.
RetentionEntry entry(int n, RecoveryKind kind, std::int64_t created, std::optional<std::int64_t> resolved = {},
                     std::string doc = "a.md", std::uint64_t len = 1, std::string vault = "v") {
  return RetentionEntry{std::move(vault),
                        RecordSummary{RecoveryId(id_n(n)), *parse_vault_path(doc), len, created, resolved, kind}};
}

std::vector<std::string> ids(std::initializer_list<int> numbers) {
  std::vector<std::string> out;
  for (int n : numbers) out.push_back(id_n(n));
  return out;
}

TEST(RetentionPolicyValues, StartUpPolicy) {
  RetentionPolicy p = startup_retention_policy();
  EXPECT_EQ(p.keep_per_document, 20u);
  EXPECT_EQ(p.max_total_bytes, 524288000u);
  EXPECT_EQ(p.max_age_days, 30u);
  EXPECT_EQ(p.resolved_conflict_days, 30u);
}

// `deleted` is compared as a list, so its order matters as well as its ids. `now` stands last with
// a default, so that a case names it only when it needs another time.
struct SelectionCase {
  const char* name;
  std::vector<RetentionEntry> entries;
  RetentionPolicy policy;
  std::vector<std::string> deleted;
  std::int64_t now = kNow;
};

// Ids rise with age: number 1 is the newest and each further one is a second older. With 21
// points, number 21 is therefore the one beyond a limit of 20.
std::vector<RetentionEntry> points_of_one_document(int count, std::int64_t newest) {
  std::vector<RetentionEntry> out;
  for (int i = 0; i < count; ++i) out.push_back(entry(i + 1, kPoint, newest - i * 1000));
  return out;
}

TEST(RetentionSelection, Table) {
  const RetentionPolicy standard = startup_retention_policy();
  RetentionPolicy keep_none = standard;
  keep_none.keep_per_document = 0;
  RetentionPolicy keep_one = standard;
  keep_one.keep_per_document = 1;
  RetentionPolicy cap10 = standard;
  cap10.max_total_bytes = 10;

  auto twenty_one = points_of_one_document(21, kNow - kDay);
  // Nineteen newer points take ranks 0 to 18, and the two equal times compete for the last place.
  // The larger id, 40, gets rank 19 and stays; 30 gets rank 20 and goes.
  std::vector<RetentionEntry> tie = points_of_one_document(19, kNow - kDay);
  tie.push_back(entry(40, kPoint, kNow - 2 * kDay));
  tie.push_back(entry(30, kPoint, kNow - 2 * kDay));
  // Twenty points fill the quota of "a.md" in folder "v". The two older extras survive only if
  // folder and letter case each make a separate group; counted together with the others, they
  // would rank past the limit.
  std::vector<RetentionEntry> split = points_of_one_document(20, kNow);
  split.push_back(entry(99, kPoint, kNow - 5 * kDay, {}, "a.md", 1, "w"));
  split.push_back(entry(98, kPoint, kNow - 5 * kDay, {}, "A.md"));

  // In the "oldest first" cap case the lengths add up to 14 against a cap of 10. Record 4 is the
  // oldest and brings the total to 12, record 2 brings it to 8, and the loop stops before record
  // 3. The expected list is still 2, 4, because output follows input order and not the order of
  // deletion. In the case of unresolved copies the total only falls from 23 to 20, so every
  // candidate goes and the cap is still exceeded.
  const SelectionCase cases[] = {
      {"21 points: the oldest goes", twenty_one, standard, ids({21})},
      {"21 points, equal oldest times: the smaller id goes", tie, standard, ids({30})},
      {"keep_per_document 0 deletes every point", twenty_one, keep_none,
       ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})},
      {"another vault folder or letter case is another document", split, standard, {}},
      {"a point exactly 30 days old stays, one ms older goes",
       {entry(1, kPoint, kNow - 30 * kDay), entry(2, kPoint, kNow - 30 * kDay - 1)}, standard, ids({2})},
      {"a point in the future is never too old and is newest",
       {entry(1, kPoint, kNow - kDay), entry(2, kPoint, kNow + 365 * kDay)}, keep_one, ids({1})},
      {"own saves: young stays, resolved goes, old goes",
       {entry(1, kOwn, kNow - 10 * kDay), entry(2, kOwn, kNow, kNow), entry(3, kOwn, kNow - 31 * kDay),
        entry(4, kOwn, kNow - 30 * kDay)},
       standard, ids({2, 3})},
      {"own saves and copies are not counted per document",
       {entry(1, kOwn, kNow), entry(2, kCopy, kNow), entry(3, kPoint, kNow - 1)}, keep_one, {}},
      {"conflict copies: unresolved stays forever, resolved long ago goes",
       {entry(1, kCopy, kNow - 5000 * kDay), entry(2, kCopy, kNow - 5000 * kDay, kNow - 29 * kDay),
        entry(3, kCopy, kNow - 40 * kDay, kNow - 31 * kDay), entry(4, kCopy, kNow - 40 * kDay, kNow - 30 * kDay)},
       standard, ids({3})},
      {"size cap: oldest first, stopping once at or below the cap",
       {entry(1, kPoint, kNow - 1, {}, "a.md", 4), entry(2, kPoint, kNow - 3, {}, "b.md", 4),
        entry(3, kOwn, kNow - 2, {}, "c.md", 4), entry(4, kCopy, kNow - 9, kNow - 9, "d.md", 2)},
       cap10, ids({2, 4})},
      {"size cap: equal times go in id order",
       {entry(3, kPoint, kNow - 1, {}, "a.md", 6), entry(2, kPoint, kNow - 1, {}, "b.md", 6)}, cap10, ids({2})},
      {"size cap: exactly at the cap deletes nothing",
       {entry(1, kPoint, kNow, {}, "a.md", 6), entry(2, kPoint, kNow, {}, "b.md", 4)}, cap10, {}},
      {"size cap: records already deleted do not count",
       {entry(1, kOwn, kNow, kNow, "a.md", 100), entry(2, kPoint, kNow, {}, "b.md", 10)}, cap10, ids({1})},
      {"size cap: unresolved copies count but stay; everything else goes",
       {entry(1, kCopy, kNow - 100, {}, "a.md", 20), entry(2, kPoint, kNow, {}, "b.md", 1),
        entry(3, kOwn, kNow, {}, "c.md", 1), entry(4, kCopy, kNow - 200, kNow - 1, "d.md", 1)},
       cap10, ids({2, 3, 4})},
      {"size cap: a future record is the last candidate",
       {entry(1, kPoint, kNow + kDay, {}, "a.md", 8), entry(2, kPoint, kNow - kDay, {}, "b.md", 8)}, cap10, ids({2})},
      {"size cap: a total beyond 64 bits saturates",
       {entry(1, kPoint, kNow, {}, "a.md", std::numeric_limits<std::uint64_t>::max()),
        entry(2, kPoint, kNow - 1, {}, "b.md", 5)},
       cap10, ids({1, 2})},
      {"an id chosen twice is listed once, in input order",
       {entry(5, kOwn, kNow, kNow), entry(1, kPoint, kNow), entry(5, kOwn, kNow - 40 * kDay)}, standard, ids({5})},
      {"ages saturate instead of wrapping",
       {entry(1, kPoint, std::numeric_limits<std::int64_t>::min()),
        entry(2, kPoint, std::numeric_limits<std::int64_t>::max())},
       standard, ids({1})},
      {"ages saturate below too",
       {entry(1, kPoint, std::numeric_limits<std::int64_t>::max())}, standard, {},
       std::numeric_limits<std::int64_t>::min()},
      {"no entries", {}, standard, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_retention_deletions(c.entries, c.policy, c.now), c.deleted) << c.name;
}

TEST(RetentionSelection, OutputFollowsInputOrder) {
  // Each entry is due for its own reason: 9 is a resolved own save, 3 a copy resolved 1000 days
  // ago, 7 an own save 1000 days old. The ids are neither rising nor falling, so sorted output
  // would not match.
  std::vector<RetentionEntry> entries = {entry(9, kOwn, kNow, kNow), entry(3, kCopy, 0, 0), entry(7, kOwn, 0)};
  EXPECT_EQ(select_retention_deletions(entries, startup_retention_policy(), kNow), ids({9, 3, 7}));
}

// Plants records in the folders of a fresh store whose clock stands at `kNow`, so the rule's time
// and the age of files on disk start from the same moment.
class RetentionPassTest : public testing::StoreTest {
 protected:
  RetentionPassTest() : StoreTest(kNow) {}

  // A record whose metadata claims `len` bytes; the body is a few bytes only.
  void plant(std::string_view key, int n, RecoveryKind kind, std::int64_t created, std::uint64_t len = 1,
             std::string doc = "a.md", std::optional<std::int64_t> resolved = {}) {
    auto meta = meta_of(kind, std::move(doc), "b", created, resolved);
    // Replaces the real body length, so that the cap can be tested with hundreds of MiB without
    // writing them. The cap and the report go by this claimed length.
    meta.len = len;
    plant_record(folder(key), id_n(n), meta, "b");
  }

  // Identifies records by their metadata files, taking the 26 characters of the id. Temp files end
  // in ".json.tmp" and are not picked up, nor are bodies.
  std::set<std::string> records_in(std::string_view key) const {
    std::set<std::string> out;
    for (const auto& name : names_in(folder(key)))
      if (name.ends_with(".json")) out.insert(name.substr(0, 26));
    return out;
  }
};

TEST_F(RetentionPassTest, DeletesWhatTheRuleChoosesAndReportsIt) {
  plant("k", 1, kPoint, kNow - 31 * kDay, 100);
  plant("k", 2, kPoint, kNow - kDay, 200);
  plant("k", 3, kOwn, kNow, 50, "b.md", kNow);
  plant("other", 4, kCopy, kNow - 99 * kDay, 7, "a.md", kNow - 31 * kDay);

  auto report = prune_recovery_store(store, startup_retention_policy());
  ASSERT_TRUE(report.has_value()) << display_recovery_error(report.error());
  // Record 1 is a point 31 days old, record 3 a resolved own save and record 4 a copy resolved 31
  // days ago: 100 + 50 + 7 = 157. Record 2 is a day old and stays.
  EXPECT_EQ(*report, (PruneReport{3, 157}));
  EXPECT_EQ(names_in(folder("k")), (std::set<std::string>{id_n(2) + ".bin", id_n(2) + ".json"}));
  EXPECT_TRUE(names_in(folder("other")).empty());
}

TEST_F(RetentionPassTest, TheSizeCapAppliesToEachVaultFolderByItself) {
  // The cap is 500 MiB. The two folders hold 800 MiB together but only 400 each, so nothing is
  // due.
  plant("first", 1, kPoint, kNow - 2, 400 * kMiB);
  plant("second", 2, kPoint, kNow - 1, 400 * kMiB);
  EXPECT_EQ(prune_recovery_store_at(store, startup_retention_policy(), kNow).value(), (PruneReport{0, 0}));

  // The second folder now holds 550 MiB. Its older record, the one of 150 MiB, goes, and the
  // remaining 400 MiB fit under the cap.
  plant("second", 3, kPoint, kNow - 5, 150 * kMiB, "b.md");
  EXPECT_EQ(prune_recovery_store_at(store, startup_retention_policy(), kNow).value(), (PruneReport{1, 150 * kMiB}));
  EXPECT_EQ(records_in("second"), std::set<std::string>{id_n(2)});
  EXPECT_EQ(records_in("first"), std::set<std::string>{id_n(1)});
}

TEST_F(RetentionPassTest, OpenConflictCopiesOverTheCapKeepOnlyThemselves) {
  plant("k", 1, kCopy, kNow - 3, 300 * kMiB);
  plant("k", 2, kCopy, kNow - 2, 300 * kMiB, "b.md");
  plant("k", 3, kPoint, kNow - 1, 1, "c.md");
  plant("k", 4, kOwn, kNow, 1, "d.md");
  // The two open copies alone claim 600 MiB, so the point and the own save are both deleted
  // although that frees just 2 bytes and leaves the folder above the cap.
  EXPECT_EQ(prune_recovery_store_at(store, startup_retention_policy(), kNow).value(), (PruneReport{2, 2}));
  EXPECT_EQ(records_in("k"), (std::set<std::string>{id_n(1), id_n(2)}));
}

TEST_F(RetentionPassTest, RecordsRetentionCannotSeeStay) {
  // With an age of 400 days and a claimed 600 MiB, this record would be due by age and would push
  // the folder over the cap if it were counted. The expected empty report shows that neither
  // happens.
  plant("k", 1, kPoint, kNow - 400 * kDay, 600 * kMiB, "/not/a/vault/path.md");
  plant("k", 2, kPoint, kNow - 1, 10);
  put_file(folder("k") + "/" + id_n(3) + ".json", "{\"version\": 1");
  put_file(folder("k") + "/" + id_n(3) + ".bin", "body of an unreadable record");
  // The body is far past the leftover limit; only the metadata file beside it, though unreadable,
  // keeps it.
  set_mtime_ms(folder("k") + "/" + id_n(3) + ".bin", kNow - 100 * kDay);
  plant_record(store.root + "/0123456789ABCDEF0123456789ABCDEF", id_n(4),
               meta_of(kPoint, "a.md", "b", kNow - 400 * kDay), "b");

  EXPECT_EQ(prune_recovery_store_at(store, startup_retention_policy(), kNow).value(), (PruneReport{0, 0}));
  // Two files for each of the three records.
  EXPECT_EQ(names_in(folder("k")).size(), 6u);
  EXPECT_TRUE(exists(store.root + "/0123456789ABCDEF0123456789ABCDEF/" + id_n(4) + ".bin"));
}

TEST_F(RetentionPassTest, Leftovers) {
  struct Case {
    const char* name;
    std::string file;
    std::int64_t age_ms;
    bool removed;
  };
  std::string f = folder("k");
  std::string g = folder("other");
  plant("k", 1, kPoint, kNow);        // complete record
  put_file(f + "/" + id_n(2) + ".json", "unreadable");  // unreadable metadata
  plant("other", 3, kPoint, kNow);    // metadata elsewhere for the id of a body here
  // Leaves just the metadata of id 3 in the other folder, while the table puts a body with that id
  // in this one.
  std::filesystem::remove(g + "/" + id_n(3) + ".bin");
  std::filesystem::create_directory(f + "/" + id_n(4) + ".json.tmp");  // not a file
  const Case cases[] = {
      {"metadata temp, 599 s", id_n(10) + ".json.tmp", 599999, false},
      {"metadata temp, 600 s", id_n(11) + ".json.tmp", 600000, true},
      {"body without metadata, 599 s", id_n(12) + ".bin", 599999, false},
      {"body without metadata, 600 s", id_n(13) + ".bin", 600000, true},
      {"body without metadata, a day", id_n(14) + ".bin", kDay, true},
      {"body of a complete record", id_n(1) + ".bin", 100 * kDay, false},
      {"body of an unreadable record", id_n(2) + ".bin", 100 * kDay, false},
      {"body whose metadata is in another vault folder", id_n(3) + ".bin", 100 * kDay, false},
      {"temp beside complete metadata", id_n(1) + ".json.tmp", 100 * kDay, true},
      {"body written in the future", id_n(15) + ".bin", -5000, false},
      {"lower-case id", "01hzzzzzzzzzzzzzzzz0000016.bin", kDay, false},
      {"lower-case temp", "01hzzzzzzzzzzzzzzzz0000017.json.tmp", kDay, false},
      {"not an id", "notes.bin", kDay, false},
      {"25 characters", id_n(18).substr(1) + ".bin", kDay, false},
      {"another extension", id_n(19) + ".txt", kDay, false},
      {"upper-case extension", id_n(20) + ".BIN", kDay, false},
      {"bare extension", ".bin", kDay, false},
  };
  for (const auto& c : cases) {
    // Files planted above keep their content and only get a new time. A negative age sets the last
    // write ahead of the clock, which must keep the file.
    if (!exists(f + "/" + c.file)) put_file(f + "/" + c.file, "x");
    set_mtime_ms(f + "/" + c.file, kNow - c.age_ms);
  }
  auto report = prune_recovery_store_at(store, startup_retention_policy(), kNow);
  ASSERT_TRUE(report.has_value()) << display_recovery_error(report.error());
  EXPECT_EQ(*report, (PruneReport{0, 0})) << "leftovers are not counted";
  for (const auto& c : cases) EXPECT_EQ(!exists(f + "/" + c.file), c.removed) << c.name;
  EXPECT_TRUE(exists(f + "/" + id_n(4) + ".json.tmp"));
  EXPECT_TRUE(exists(g + "/" + id_n(3) + ".json"));
}

TEST_F(RetentionPassTest, LeftoversAreAgedByTheClockReadingNotByTheRulesTime) {
  std::string f = folder("k");
  plant("k", 1, kPoint, kNow);
  put_file(f + "/" + id_n(2) + ".json.tmp", "x");
  set_mtime_ms(f + "/" + id_n(2) + ".json.tmp", kNow - 10000);
  // The huge age limit keeps the planted point alive when the rule's time is a year ahead, so the
  // temp file is the only thing that can change.
  RetentionPolicy lenient{20, 524288000, 4000000000u, 30};
  // By the rule's time the temp file would be over a year old, but by the clock it is 10 s old and
  // stays.
  ASSERT_TRUE(prune_recovery_store_at(store, lenient, kNow + 365 * kDay).has_value());
  EXPECT_TRUE(exists(f + "/" + id_n(2) + ".json.tmp"));
  // Brings the file's age by the clock to 610 s. The next pass removes it although the rule's time
  // is back at `kNow`.
  clock.advance_ms(600000);
  ASSERT_TRUE(prune_recovery_store_at(store, lenient, kNow).has_value());
  EXPECT_FALSE(exists(f + "/" + id_n(2) + ".json.tmp"));
}

TEST_F(RetentionPassTest, ABodyStaysWhenItsMetadataCannotBeChecked) {
  std::string f = folder("k");
  std::filesystem::create_directories(f);
  put_file(f + "/" + id_n(1) + ".bin", "x");
  set_mtime_ms(f + "/" + id_n(1) + ".bin", kNow - kDay);
  // list_vault_folders, list_folder_records, then the leftover listing: the next lstat there is
  // the check of the body's metadata.
  fs.hook(FsOp::ReadDir, [&](const FsCall& call) {
    // Arming the failure from within the third listing aims it at the metadata check; set up
    // earlier, it could hit an lstat of a previous step.
    if (call.number == 3) fs.fail_nth(FsOp::Lstat, 1, EIO);
  });
  // The failed check is no error of the pass: the body is merely kept, since only "no such file"
  // proves that its metadata is absent.
  ASSERT_TRUE(prune_recovery_store_at(store, startup_retention_policy(), kNow).has_value());
  EXPECT_TRUE(exists(f + "/" + id_n(1) + ".bin"));
  // With the hook gone the check gets its real answer, and the same body is now removed as a
  // leftover.
  fs.clear();
  ASSERT_TRUE(prune_recovery_store_at(store, startup_retention_policy(), kNow).has_value());
  EXPECT_FALSE(exists(f + "/" + id_n(1) + ".bin"));
}

// Runs the pass repeatedly on one store, each time failing a different step. The stages depend on
// their order, since each starts with the files the previous one left.
TEST_F(RetentionPassTest, TheFirstFailureEndsThePass) {
  auto eio = [](const std::string& path) { return "복구 저장소 오류: " + path + ": Input/output error (os error 5)"; };
  plant("k", 1, kOwn, kNow, 1, "a.md", kNow);
  plant("k", 2, kOwn, kNow, 1, "b.md", kNow);

  fs.fail_nth(FsOp::Unlink, 3, EIO);  // the second record's metadata
  auto failed = prune_recovery_store_at(store, startup_retention_policy(), kNow);
  ASSERT_FALSE(failed.has_value());
  std::string error = display_recovery_error(failed.error());
  EXPECT_TRUE(error.ends_with(".json: Input/output error (os error 5)")) << error;
  EXPECT_EQ(records_in("k").size(), 1u) << "what was deleted stays deleted";

  // The remaining record is deleted before this listing fails. That empties the folder of records,
  // so the first unlink of the next stage is the one for the temp file.
  fs.fail_nth(FsOp::ReadDir, 3, EIO);  // the leftover listing
  EXPECT_EQ(display_recovery_error(prune_recovery_store_at(store, startup_retention_policy(), kNow).error()),
            eio(folder("k")));

  put_file(folder("k") + "/" + id_n(5) + ".json.tmp", "x");
  set_mtime_ms(folder("k") + "/" + id_n(5) + ".json.tmp", kNow - kDay);
  fs.fail_nth(FsOp::Unlink, 1, EIO);
  auto unlink_failed = prune_recovery_store_at(store, startup_retention_policy(), kNow);
  ASSERT_FALSE(unlink_failed.has_value());
  EXPECT_EQ(display_recovery_error(unlink_failed.error()), eio(folder("k") + "/" + id_n(5) + ".json.tmp"));

  // Within a pass over one folder the second listing reads the records, so the error names the
  // vault folder and not the root.
  fs.fail_nth(FsOp::ReadDir, 2, EIO);  // the folder's records
  EXPECT_EQ(display_recovery_error(prune_recovery_store_at(store, startup_retention_policy(), kNow).error()),
            eio(folder("k")));

  std::filesystem::remove_all(store.root);
  EXPECT_EQ(display_recovery_error(prune_recovery_store_at(store, startup_retention_policy(), kNow).error()),
            "복구 저장소 오류: " + store.root + ": No such file or directory (os error 2)");
}

TEST(StartupRetention, RunsOnePassWithTheStartUpPolicy) {
  TempDir dir;
  ManualClock clock{kNow};
  auto store = open_recovery_store(dir.at("data/recovery"), default_fs(), clock).value();
  // The two records lie a day on either side of the 30-day limit and belong to the same document,
  // so age alone tells them apart.
  auto old = save_recovery_record_at(store, "k", *parse_vault_path("a.md"), kPoint, "old", kNow - 31 * kDay).value();
  auto young = save_recovery_record_at(store, "k", *parse_vault_path("a.md"), kPoint, "young", kNow - 29 * kDay).value();

  run_startup_retention(dir.at("data/recovery"), default_fs(), clock);
  // Reading through the store opened before the pass also shows that this handle no longer finds
  // the deleted record.
  EXPECT_EQ(read_recovery_body(store, old).error(), RecoveryError::not_found(old));
  EXPECT_EQ(read_recovery_body(store, young).value(), "young");
}

TEST(StartupRetention, SkipsThePassWhenTheStoreCannotOpen) {
  TempDir dir;
  // A plain file in place of the parent folder makes opening the store fail.
  dir.write("data", "a file where the folder should be");
  FaultFs fs;
  ::testing::internal::CaptureStderr();
  run_startup_retention(dir.at("data/recovery"), fs);
  run_startup_retention("", fs);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // No folder was listed, so the pass did not start after either failed open; the file in the way
  // is also left as it was.
  EXPECT_EQ(fs.calls(FsOp::ReadDir), 0u);
  EXPECT_EQ(dir.read("data"), "a file where the folder should be");
}

}  // namespace
}  // namespace mf
