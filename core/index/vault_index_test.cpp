/*
 * Checks that the in-memory index of a vault and the store behind it follow the files on disk,
 * through first builds, edits, removals, read and store failures, and skipped or partial
 * refreshes. Most tests write real files to a temporary vault, list it, refresh an IndexState from
 * that listing, and then compare records, stored batches or search hits. File reads are counted
 * through the fault-injecting file system and listings through a counter, so a test can prove that
 * work was skipped as well as done. The store is either a real SQLite database in a folder of its
 * own or a recording double that can be told to fail. Where an exact result would be long to spell
 * out, the expected value is a fresh scan or a fresh index over the same vault.
 */
#include "core/index/vault_index.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/index/sqlite_index.h"
#include "core/markdown/wikilink.h"
#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Pins the exact string, spaces included, since the title is compared as a whole. Cases that
// differ by one detail show where the alias list starts and ends.
TEST(SearchTitle, FileNameAndFrontMatterAliases) {
    struct Case {
        const char* path;
        const char* text;
        const char* title;
    };
    // The name, the value after "aliases:" and each list item are joined by single spaces. With an
    // empty value the first case gives "Plan" + " " + "" + " " + "P1" + " " + "Plan B", hence the
    // two spaces. In [P1, P2] the comma leaves a second space between the aliases. A blank line
    // does not end the list, but "plain line" does, so the "- a" after it is not taken. The ".md"
    // suffix is matched by case: "a.md.md" loses both, "a.MD" keeps its own.
    const Case cases[] = {
        {"notes/Plan.md", "---\naliases:\n- P1\n- 'Plan B'\n---\nbody", "Plan  P1 Plan B"},
        {"x.md", "---\naliases: [P1, P2]\n---\n", "x P1  P2"},
        {"x.md", "---\nALIASES: a\n---", "x a"},
        {"x.md", "  ---  \r\n  aliases :  \"q\"  \r\n---\r\n", "x q"},
        {"x.md", "---\naliases: \"it's\"\n", "x it's"},  // never closed; inner quotes stay
        {"x.md", "---\naliases:\n\n-- a\n-\"b\"\ntags:\n- t\n---", "x  a b"},
        {"x.md", "---\naliases:\nplain line\n- a\n---", "x "},
        {"x.md", "---\ntitle: T\naliases: a\n---\naliases: later\n- item", "x a"},
        {"x.md", "text\naliases: a", "x"},
        {"x.md", "\n---\naliases: a\n---", "x"},
        {"x.md", "", "x"},
        {"a.md.md", "", "a"},
        {"dir/.md", "", ""},
        {"a.MD", "", "a.MD"},
        {"noext", "", "noext"},
    };
    for (const auto& c : cases) EXPECT_EQ(search_title(c.path, c.text), c.title) << c.path << " " << c.text;
}

// A store that keeps its batches in memory and can be told to fail.
class RecordingStore final : public IndexStore {
public:
    // Holds copies of what the upserts point to. The index drops the bodies from its own records
    // after a batch is stored, so a pointer kept here would no longer show what was written.
    struct Batch {
        std::vector<std::pair<std::string, IndexedNote>> upserts;
        std::vector<std::string> removed;
    };

    // Belongs to the test and must outlive the store: an index destroys its store after a failed
    // batch, and the tests still count the batches afterwards.
    std::vector<Batch>* batches;
    // While set, a batch is answered with this message.
    std::optional<std::string> fail_batches;
    // Looked at on each load, not just the first.
    std::optional<std::string> fail_load;
    // What load() hands out. Batches are not merged into it, so loading after a refresh does not
    // give back what that refresh wrote.
    std::vector<std::pair<std::string, IndexedNote>> stored;

    explicit RecordingStore(std::vector<Batch>* log) : batches(log) {}

    std::string describe() const override { return "RecordingStore"; }
    std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load() override {
        if (fail_load) return std::unexpected(*fail_load);
        return stored;
    }
    std::expected<void, std::string> apply_batch(std::span<const IndexUpsert> upserts,
                                                 std::span<const std::string> removed) override {
        Batch batch;
        for (const auto& upsert : upserts) batch.upserts.emplace_back(*upsert.path, *upsert.note);
        batch.removed.assign(removed.begin(), removed.end());
        // Recorded before the failure is answered, so the log counts attempts: a refused batch is
        // in it too.
        batches->push_back(std::move(batch));
        if (fail_batches) return std::unexpected(*fail_batches);
        return {};
    }
    std::expected<std::vector<SearchHit>, std::string> search(std::span<const std::string>,
                                                              std::size_t) override {
        // Finds nothing whatever was stored; tests that search use the real store.
        return std::vector<SearchHit>{};
    }
    std::expected<std::vector<std::pair<std::string, std::string>>, std::string> body_prefixes(
        std::string_view, std::size_t) override {
        return std::vector<std::pair<std::string, std::string>>{};
    }
};

// Gives each test an empty vault, an empty database folder, and one file system whose call counts
// and injected faults cover the listings and the refreshes alike.
class RefreshTest : public ::testing::Test {
protected:
    // Checks the folder anew on each call, which lets a test delete and recreate the vault between
    // calls. The returned storages share fs_, so their reads add up in one count.
    VaultStorage storage() {
        auto checked = check_vault_folder(vault_.path(), fs_, bin_);
        EXPECT_TRUE(checked.has_value());
        return *checked;
    }
    VaultScan scan() {
        auto result = scan_vault(storage());
        EXPECT_TRUE(result.has_value());
        return result ? *result : VaultScan{};
    }
    // Refreshes over a fresh scan and answers how many files were read.
    std::size_t refresh(IndexState& index) {
        VaultScan listing = scan();
        // Taken after the scan, so that reads made by the listing itself would not be counted as
        // note reads.
        const std::size_t before = fs_.calls(FsOp::ReadFile);
        refresh_index(index, storage(), listing);
        return fs_.calls(FsOp::ReadFile) - before;
    }
    // The listings handed to the refreshes that may skip them: counted, and one that fails.
    std::function<StorageResult<VaultScan>()> counted_listing() {
        // Counts calls rather than successes, since the counter goes up before the scan runs. The
        // function refers to the fixture and must not outlive it.
        return [this] {
            ++listings_;
            return scan_vault(storage());
        };
    }
    StorageResult<VaultScan> failing_listing() {
        // The folder has to exist while it is checked and be gone when it is scanned: that way the
        // failure comes from the listing and not from the check. The vault ends up with the
        // entries it had before.
        vault_.mkdir("gone");
        auto gone = check_vault_folder(vault_.at("gone"), fs_, bin_);
        std::filesystem::remove(vault_.at("gone"));
        return scan_vault(*gone);
    }
    int listings_ = 0;

    // Sets a file's modification time (seconds since 1970).
    void set_mtime(const char* relative, std::int64_t seconds) {
        // The first entry is the access time and the second the modification time. Whole seconds
        // are used, so the index shows the value times 1000 in modified_ms.
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, vault_.at(relative).c_str(), times, 0), 0);
    }
    std::unique_ptr<SqliteIndex> open_store() {
        // The same folder and key on each call, so a second call opens the database an earlier one
        // wrote.
        auto opened = open_index_database(index_dir_.path(), "key");
        EXPECT_TRUE(opened.has_value());
        return opened ? std::move(*opened) : nullptr;
    }

    TempDir vault_;
    // Kept apart from the vault, so that the database files never turn up in a listing.
    TempDir index_dir_;
    FaultFs fs_;
    FakeRecycleBin bin_;
};

TEST_F(RefreshTest, FirstRefreshReadsEveryNoteAndWritesTheStore) {
    vault_.mkdir("sub");
    vault_.write("a.md", "---\naliases: [Alpha]\n---\nSee [[sub/B|bee]] and [[Cafe\xcc\x81.md#top]]\r\n");
    // Five lines end in CRLF and the last in LF, so CRLF is the majority. Both bracketed texts sit
    // in code, one in a fence and one in a span.
    vault_.write("sub/b.md", "line one\r\nline two\r\n```\r\n[[not a link]]\r\n```\r\n`[[nor this]]`\n");
    vault_.write("caf\xc3\xa9.md", "no breaks");
    // A UTF-16 byte order mark and six two-byte characters, "a[[x]]", make 14 bytes. The length is
    // passed because the text holds zero bytes, which would end a plain C string. The literal is
    // split after \xfe because the "a" that follows is a hex digit and would be read as part of
    // the escape.
    vault_.write("wide.md", std::string("\xff\xfe" "a\0[\0[\0x\0]\0]\0", 14));

    IndexState index = load_index_state(open_store());
    EXPECT_EQ(refresh(index), 4u);
    ASSERT_EQ(index.notes.size(), 4u);

    const IndexedNote& a = index.notes.at("a.md");
    EXPECT_EQ(a.search_title, "a Alpha");
    EXPECT_EQ(a.eol, LineEnding::Lf);  // three LF, one CRLF
    // The target stays as written, less its "#" and "|" parts: the decomposed accent and the ".md"
    // are still there. The key is what names are matched by: last path part, lower case, composed,
    // no ".md". So "sub/B" gives "b".
    EXPECT_EQ(a.links, (std::vector<IndexedLink>{{"sub/B", "b"}, {"Cafe\xcc\x81.md", "caf\xc3\xa9"}}));
    EXPECT_EQ(a.body, "");  // written to the store, then dropped
    EXPECT_TRUE(a.modified_ms.has_value());

    const IndexedNote& b = index.notes.at("sub/b.md");
    EXPECT_EQ(b.eol, LineEnding::CrLf);
    EXPECT_THAT(b.links, IsEmpty());     // fenced and code-span links are not links
    EXPECT_EQ(index.notes.at("caf\xc3\xa9.md").eol, std::nullopt);

    const IndexedNote& wide = index.notes.at("wide.md");
    // A note whose bytes yield no links and no line ending still gets a record, with its title
    // from the file name and its length.
    EXPECT_EQ(wide.search_title, "wide");
    EXPECT_THAT(wide.links, IsEmpty());
    EXPECT_EQ(wide.eol, std::nullopt);
    EXPECT_EQ(wide.len, 14u);

    EXPECT_FALSE(index.store_error.has_value());
    ASSERT_TRUE(index.store);
    auto loaded = index.store->load();
    ASSERT_TRUE(loaded.has_value());
    std::map<std::string, IndexedNote> stored(loaded->begin(), loaded->end());
    // The loaded rows are compared with the records in memory, so links, titles and line endings
    // must survive the trip through the database.
    EXPECT_EQ(stored.at("a.md"), a);
    EXPECT_EQ(stored.at("sub/b.md"), b);
    // The body is gone from memory by now, so a hit on a word of the text shows that the store
    // received it before it was dropped.
    auto hits = index.store->search(std::vector<std::string>{"two"}, 10);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].path, "sub/b.md");
}

TEST_F(RefreshTest, NotesAcrossSeveralChunksKeepTheirOwnRecords) {
    // With the extra note below, 402 files are read: two full chunks of 200 and a last one of 2.
    // This covers both chunk borders and a partial chunk.
    const std::size_t count = 2 * kIndexReadChunk + 1;
    for (std::size_t i = 0; i < count; ++i) {
        // The number is in the name, the alias and the link, so a record paired with another
        // file's text shows up in whichever field is compared.
        vault_.write("n" + std::to_string(i) + ".md",
                     "---\naliases: A" + std::to_string(i) + "\n---\n[[t" + std::to_string(i) + "]]\n");
    }
    // Decomposed text gets an NFC body, and its title comes from that body.
    vault_.write("nfd.md", "---\naliases: Cafe\xcc\x81\n---\n");
    // Has no store, so the bodies stay in memory and can be compared below.
    IndexState index;
    EXPECT_EQ(refresh(index), count + 1);
    ASSERT_EQ(index.notes.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const IndexedNote& note = index.notes.at("n" + n + ".md");
        EXPECT_EQ(note.search_title, "n" + n + " A" + n);
        EXPECT_EQ(note.links, (std::vector<IndexedLink>{{"t" + n, "t" + n}}));
        EXPECT_EQ(note.body, "---\naliases: A" + n + "\n---\n[[t" + n + "]]\n");
    }
    EXPECT_EQ(index.notes.at("nfd.md").search_title, "nfd Caf\xc3\xa9");
    EXPECT_EQ(index.notes.at("nfd.md").body, "---\naliases: Caf\xc3\xa9\n---\n");
}

TEST_F(RefreshTest, ReopenedIndexReadsOnlyWhatChangedAndDropsWhatVanished) {
    for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) {
        vault_.write(name, std::string("text of ") + name);
        // One fixed time for all, so that the later steps decide exactly which notes differ in
        // time and do not depend on the clock.
        set_mtime(name, 1700000000);
    }
    {
        // The scope ends the first index, and its store with it, before the database is opened
        // again.
        IndexState first = load_index_state(open_store());
        EXPECT_EQ(refresh(first), 4u);
    }
    IndexState index = load_index_state(open_store());
    EXPECT_EQ(index.notes.size(), 4u);
    // Nothing is read because the lengths and times loaded from the store match the listing.
    EXPECT_EQ(refresh(index), 0u);

    vault_.write("a.md", "longer text of a.md");  // length and time change
    // Puts the old time back, which leaves the length alone to give the change away: 12 bytes
    // before, 19 now.
    set_mtime("a.md", 1700000000);
    vault_.write("b.md", "text of b.md");  // same length, new time
    set_mtime("b.md", 1700000500);
    vault_.write("c.md", "TEXT OF c.md");  // same length and time: not noticed
    set_mtime("c.md", 1700000000);
    // A vanished note costs no read; it is known to be gone by its absence from the listing.
    std::filesystem::remove(vault_.at("d.md"));
    vault_.write("e.md", "new note");

    EXPECT_EQ(refresh(index), 3u);  // a, b, e
    EXPECT_THAT(index.notes, ::testing::SizeIs(4));
    EXPECT_FALSE(index.notes.contains("d.md"));
    EXPECT_EQ(index.notes.at("b.md").modified_ms, 1700000500000);

    // Reads the store back as well, since the removal of d.md and the new e.md must reach it and
    // not just the records in memory.
    auto stored = index.store->load();
    ASSERT_TRUE(stored.has_value());
    std::vector<std::string> paths;
    for (const auto& [path, note] : *stored) paths.push_back(path);
    EXPECT_THAT(paths, UnorderedElementsAre("a.md", "b.md", "c.md", "e.md"));
    auto hits = index.store->search(std::vector<std::string>{"longer"}, 10);
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(hits->size(), 1u);
    // c.md changed without a new length or time: the store keeps its old text.
    EXPECT_THAT(*index.store->body_prefixes("c.md", 100), ElementsAre(::testing::Pair("c.md", "text of c.md")));
    // The changed c.md stays unnoticed on later refreshes too, as its recorded length and time
    // still match.
    EXPECT_EQ(refresh(index), 0u);
}

TEST_F(RefreshTest, UnreadableNoteIsKeptEmptyUntilItChanges) {
    vault_.write("a.md", "[[x]] body");
    // The listing does not use up this failure; it hits the read of the note's text during the
    // refresh. The failed call is still counted, so refresh() answers 1.
    fs_.fail_nth(FsOp::ReadFile, 1, EIO);
    std::vector<RecordingStore::Batch> batches;
    IndexState index = load_index_state(std::make_unique<RecordingStore>(&batches));
    EXPECT_EQ(refresh(index), 1u);
    const IndexedNote& a = index.notes.at("a.md");
    EXPECT_THAT(a.links, IsEmpty());
    EXPECT_EQ(a.search_title, "a");
    // The length comes from the listing, because no bytes were read: "[[x]] body" is 10 bytes.
    // Recording it together with the time is what keeps the note from being tried again on each
    // refresh.
    EXPECT_EQ(a.len, 10u);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(refresh(index), 0u);  // not read again while length and time stay
    // One byte longer, so the note counts as changed even if the clock has not moved on.
    vault_.write("a.md", "[[x]] body!");
    EXPECT_EQ(refresh(index), 1u);
    EXPECT_EQ(index.notes.at("a.md").links, (std::vector<IndexedLink>{{"x", "x"}}));
}

TEST_F(RefreshTest, NoteWithoutTimeIsReadEveryTime) {
    vault_.write("a.md", "body");
    // Takes away the time and leaves the length, so the length still matches and the missing time
    // alone forces the read.
    auto listing_without_time = [&] {
        VaultScan listing = scan();
        for (auto& note : listing.notes) note.stat->modified_ms.reset();
        return listing;
    };
    // In memory only: replaced only when something differs.
    {
        IndexState index;
        refresh_index(index, storage(), listing_without_time());
        const std::size_t reads = fs_.calls(FsOp::ReadFile);
        refresh_index(index, storage(), listing_without_time());
        EXPECT_EQ(fs_.calls(FsOp::ReadFile), reads + 1);
        EXPECT_EQ(index.notes.at("a.md").body, "body");
    }
    // With a store: the kept body is empty after the first write, so it is written every time.
    std::vector<RecordingStore::Batch> batches;
    IndexState index = load_index_state(std::make_unique<RecordingStore>(&batches));
    refresh_index(index, storage(), listing_without_time());
    refresh_index(index, storage(), listing_without_time());
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].upserts.size(), 1u);
    // The batch holds its own copy with the full text, although the index has emptied the body of
    // its record.
    EXPECT_EQ(batches[1].upserts[0].second.body, "body");
}

TEST_F(RefreshTest, ListingWithoutFactsTakesMetadataAndMissingFileCountsAsRemoved) {
    vault_.write("a.md", "one");
    vault_.write("b.md", "two");
    std::vector<RecordingStore::Batch> batches;
    IndexState index = load_index_state(std::make_unique<RecordingStore>(&batches));
    refresh(index);
    ASSERT_EQ(index.notes.size(), 2u);

    VaultScan listing = scan();
    // Drops length and time together, which leaves the refresh to ask the file system for each
    // note's metadata.
    for (auto& note : listing.notes) note.stat.reset();
    std::filesystem::remove(vault_.at("b.md"));
    // Passes the old listing on purpose. The helper would scan again and no longer list b.md,
    // whereas here b.md is listed but gone when its metadata is asked for.
    refresh_index(index, storage(), listing);
    EXPECT_THAT(index.notes, ::testing::SizeIs(1));
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_THAT(batches[1].upserts, IsEmpty());  // a's facts came from its metadata, unchanged
    EXPECT_THAT(batches[1].removed, ElementsAre("b.md"));
}

TEST_F(RefreshTest, FailedBatchDropsTheStoreKeepsBodiesAndIsLoggedOnce) {
    vault_.write("a.md", "alpha");
    std::vector<RecordingStore::Batch> batches;
    auto store = std::make_unique<RecordingStore>(&batches);
    store->fail_batches = "disk I/O error";
    IndexState index = load_index_state(std::move(store));

    refresh(index);
    EXPECT_FALSE(index.store);
    EXPECT_EQ(index.store_error, "disk I/O error");
    // The body is dropped only once a store has taken it. Here the batch failed, so the text stays
    // as the one copy a search can use.
    EXPECT_EQ(index.notes.at("a.md").body, "alpha");  // still searchable in memory

    ::testing::internal::CaptureStderr();
    // The first call prints the message and clears store_error; the second finds nothing pending
    // and prints nothing, so the captured text holds the line once.
    log_index_failure(index);
    log_index_failure(index);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "index_store_failed: 색인 저장소: disk I/O error\n");
    EXPECT_FALSE(index.store_error.has_value());

    vault_.write("b.md", "beta");
    refresh(index);
    // Still the one attempt from before: with the store gone, b.md goes to memory alone.
    EXPECT_EQ(batches.size(), 1u);  // the store is not tried again
    EXPECT_EQ(index.notes.at("b.md").body, "beta");
}

TEST_F(RefreshTest, FailedLoadStartsEmptyAndKeepsTheStore) {
    vault_.write("a.md", "alpha");
    std::vector<RecordingStore::Batch> batches;
    auto store = std::make_unique<RecordingStore>(&batches);
    store->fail_load = "no such table: notes";
    // A record that would show up in the index if the failed load were ignored.
    store->stored = {{"a.md", IndexedNote{}}};
    IndexState index = load_index_state(std::move(store));
    EXPECT_THAT(index.notes, IsEmpty());
    EXPECT_EQ(index.store_error, "no such table: notes");
    // Unlike a failed batch, a failed load leaves the store in place. The index starts empty, so
    // the next refresh reads all notes and writes them again.
    ASSERT_TRUE(index.store);
    EXPECT_EQ(refresh(index), 1u);
    EXPECT_EQ(batches.size(), 1u);
}

TEST_F(RefreshTest, RealStoreFailureRollsBackAndFallsBackToMemory) {
    vault_.write("a.md", "[[boom]]");
    auto store = open_store();
    ASSERT_TRUE(store);
    {
        // A second connection to the same file plants a trigger that refuses rows in the links
        // table. The note has a link, so its batch is bound to hit it.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(store->db_path().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TRIGGER refuse BEFORE INSERT ON links BEGIN "
                               "SELECT RAISE(ABORT, 'links are full'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    IndexState index = load_index_state(std::move(store));
    refresh(index);
    EXPECT_FALSE(index.store);
    EXPECT_EQ(index.store_error, "links are full");
    EXPECT_EQ(index.notes.at("a.md").body, "[[boom]]");
    auto reopened = open_store();
    // RAISE(ABORT) undoes just the statement that failed. An empty store therefore shows that the
    // rest of the batch was rolled back as well, and no note is left without its links.
    EXPECT_THAT(*reopened->load(), IsEmpty());
}

// A first build's records, read back from the real store, are the ones it built, and the next
// refresh finds nothing to read; without a usable store nothing changes.
TEST_F(RefreshTest, RecordsReadBackAfterAFirstBuildAreTheOnesItBuilt) {
    vault_.mkdir("sub");
    vault_.write("a.md", "---\naliases: [Alpha, B]\n---\n[[sub/b|bee]] [[Cafe\xcc\x81#top]] [[a]]\r\n");
    vault_.write("sub/b.md", "one\r\ntwo\r\n");
    vault_.write("flat.md", "no breaks");
    vault_.write("wide.md", std::string("\xff\xfe" "a\0", 4));
    IndexState index = load_index_state(open_store());
    refresh(index);
    // A copy, because the reload replaces the records it is compared with.
    const auto built = index.notes;
    reload_from_store(index);
    EXPECT_EQ(index.notes, built);
    ASSERT_TRUE(index.store);
    // The lengths and times were read back too; had they been lost, the notes would be read again
    // here.
    EXPECT_EQ(refresh(index), 0u);
    EXPECT_EQ(index.notes, built);

    std::vector<RecordingStore::Batch> batches;
    for (const char* failure : {"load", "batch"}) {
        SCOPED_TRACE(failure);
        auto store = std::make_unique<RecordingStore>(&batches);
        RecordingStore* raw = store.get();
        IndexState memory = load_index_state(std::move(store));
        if (std::string_view(failure) == "batch") raw->fail_batches = "full";
        refresh(memory);
        raw->fail_load = "gone";
        const auto kept = memory.notes;
        reload_from_store(memory);
        EXPECT_EQ(memory.notes, kept);
    }
}

TEST_F(RefreshTest, ARefreshIsSkippedOnlyWhileTheWatchVouchesThatNothingChanged) {
    vault_.write("a.md", "alpha");
    IndexState index;
    const auto take = counted_listing();
    // The values tell which watch it is, how far that watch has got, and whether it can vouch for
    // the whole vault. A refresh is skipped when all of them match a recorded complete cursor.
    const WatchCursor quiet{7, 3, true};
    EXPECT_EQ(refresh_index_unless_unchanged(index, storage(), quiet, take), true);
    EXPECT_EQ(index.listed_at, quiet);
    EXPECT_EQ(index.notes.size(), 1u);
    // The answer false means that no refresh ran, and the listing was not even asked for.
    EXPECT_EQ(refresh_index_unless_unchanged(index, storage(), quiet, take), false);
    EXPECT_EQ(listings_, 1);

    struct Case {
        std::optional<WatchCursor> cursor;
        std::optional<WatchCursor> recorded;
    };
    // Run in order, each case starting from the cursor the one before it recorded. All of them
    // must walk. The repeated entries matter: after an incomplete cursor or none at all nothing is
    // recorded, so the same cursor again, or "none" against "none", must not pass for a match.
    const Case cases[] = {
        {WatchCursor{7, 4, true}, WatchCursor{7, 4, true}},   // the watch saw something
        {WatchCursor{7, 4, false}, std::nullopt},             // it cannot vouch now
        {WatchCursor{7, 4, false}, std::nullopt},             // and an incomplete cursor never skips
        {WatchCursor{8, 4, true}, WatchCursor{8, 4, true}},   // another watch
        {WatchCursor{7, 4, true}, WatchCursor{7, 4, true}},
        {std::nullopt, std::nullopt},                         // no watch at all
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const int before = listings_;
        vault_.write("b.md", std::to_string(before));  // every walk finds the change
        EXPECT_EQ(refresh_index_unless_unchanged(index, storage(), c.cursor, take), true);
        EXPECT_EQ(listings_, before + 1);
        EXPECT_EQ(index.listed_at, c.recorded);
        EXPECT_EQ(index.notes.at("b.md").len, std::to_string(before).size());
    }

    // Any other refresh forgets the cursor, since its listing may be older.
    EXPECT_EQ(refresh_index_unless_unchanged(index, storage(), quiet, take), true);
    refresh_index(index, storage(), scan());
    EXPECT_FALSE(index.listed_at.has_value());

    // A listing that fails is answered and changes nothing.
    const auto failing = [this] { return failing_listing(); };
    // The cursor is complete, yet it is not recorded, since no listing was taken that it could
    // stand for. The two notes from before stay.
    auto refreshed = refresh_index_unless_unchanged(index, storage(), WatchCursor{9, 1, true}, failing);
    ASSERT_FALSE(refreshed.has_value());
    EXPECT_FALSE(index.listed_at.has_value());
    EXPECT_EQ(index.notes.size(), 2u);
}

TEST_F(RefreshTest, AKeptListingIsHandedOutOnlyWhileTheWatchVouchesForIt) {
    vault_.write("a.md", "alpha");
    IndexState index;
    const auto take = counted_listing();
    const WatchCursor quiet{7, 3, true};
    auto first = refresh_index_keeping_listing(index, storage(), quiet, take);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ((*first)->notes.size(), 1u);
    // Compares pointers: the index keeps the very listing it handed out, not an equal one.
    EXPECT_EQ(index.listed, *first);
    EXPECT_EQ(index.listed_at, quiet);
    // Nothing changed: neither a walk nor a refresh, the same listing.
    vault_.write("unseen.md", "made where the watch did not look");
    auto again = refresh_index_keeping_listing(index, storage(), quiet, take);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(listings_, 1);
    EXPECT_EQ(index.notes.size(), 1u);

    struct Case {
        std::optional<WatchCursor> cursor;
        bool kept;
    };
    // No function that names changed paths is passed here, so each new cursor means a walk. The
    // listing is handed out in all cases but kept only when the cursor is complete.
    const Case cases[] = {
        {WatchCursor{7, 4, true}, true},    // the watch saw something
        {WatchCursor{7, 4, false}, false},  // it cannot vouch now (overflow, a folder unwatched, events unread)
        {WatchCursor{7, 4, false}, false},
        {WatchCursor{8, 4, true}, true},    // another watch
        {std::nullopt, false},              // no watch at all
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        const int before = listings_;
        vault_.write("b.md", std::to_string(before));  // every walk finds the change
        auto listed = refresh_index_keeping_listing(index, storage(), c.cursor, take);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listings_, before + 1);
        // a.md, b.md and unseen.md, which the first walk finds although the watch never reported
        // it.
        EXPECT_EQ((*listed)->notes.size(), 3u);
        EXPECT_EQ(index.notes.at("b.md").len, std::to_string(before).size());
        EXPECT_EQ(index.listed != nullptr, c.kept);
        if (c.kept) EXPECT_EQ(index.listed, *listed);
        EXPECT_EQ(index.listed_at.has_value(), c.kept);
    }

    // A refresh that recorded where the watch stood but kept no listing (as the typed jobs do)
    // does not stand in for one.
    const WatchCursor later{9, 1, true};
    refresh_index(index, storage(), scan());
    // Set by hand to build the state of a recorded cursor without a kept listing. The cursor
    // matches below, but there is nothing to hand out, so a walk is still needed.
    index.listed_at = later;
    const int before = listings_;
    auto walked = refresh_index_keeping_listing(index, storage(), later, take);
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(listings_, before + 1);
    EXPECT_EQ(index.listed, *walked);
    // The search's skip keeps it as it is.
    EXPECT_EQ(refresh_index_unless_unchanged(index, storage(), later, take), false);
    EXPECT_EQ(index.listed, *walked);

    // Any other refresh forgets it with the cursor; a listing that fails is answered, keeps none.
    refresh_index(index, storage(), scan());
    EXPECT_FALSE(index.listed);
    const auto failing = [this] { return failing_listing(); };
    EXPECT_FALSE(refresh_index_keeping_listing(index, storage(), WatchCursor{9, 2, true}, failing).has_value());
    EXPECT_FALSE(index.listed);
    EXPECT_FALSE(index.listed_at.has_value());
}

// The kept listing and the index brought up to date from the paths the watch saw change equal
// a fresh walk's and a refresh from it, orders included; what the watch cannot vouch for walks.
TEST_F(RefreshTest, AKeptListingFollowsTheChangedPathsAsAFreshWalkWould) {
    // Creates the parent folders first, so a case can write to a folder that does not exist yet.
    const auto put = [&](const std::string& relative, std::string_view bytes) {
        std::filesystem::create_directories(std::filesystem::path(vault_.at(relative)).parent_path());
        vault_.write(relative, bytes);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> told;  // the paths the watch names
        bool walks = false;             // only a walk can tell
    };
    // For a folder that appears, moves or goes, the watch names the folder itself and not what
    // lies in it: "new" alone has to bring in new/deep/m.md, and a rename names both ends. The
    // hard link is the one case that must end in a walk.
    const Case cases[] = {
        {"edit", [&] { put("a.md", "alpha [[dir/c]] longer"); }, {"a.md"}},
        {"add", [&] { put("dir/new.md", "[[a]]"); }, {"dir/new.md"}},
        {"add beside a note of the same lower-case path",
         [&] { put("Dir/C.md", "tie"); }, {"Dir/C.md"}},
        {"delete", [&] { std::filesystem::remove(vault_.at("dir/c.md")); }, {"dir/c.md"}},
        {"rename a note",
         [&] { std::filesystem::rename(vault_.at("B.md"), vault_.at("dir/sub/b2.md")); },
         {"B.md", "dir/sub/b2.md"}},
        {"a folder created with notes in it",
         [&] {
             // Notes on two levels, an image and a PDF, all behind the single told path "new".
             vault_.mkdir("new");
             vault_.mkdir("new/deep");
             put("new/n.md", "n");
             put("new/deep/m.md", "[[n]]");
             put("new/p.png", "png");
             put("new/q.pdf", "pdf");
         },
         {"new"}},
        {"a folder renamed", [&] { std::filesystem::rename(vault_.at("dir"), vault_.at("moved")); },
         {"dir", "moved"}},
        {"a folder renamed below its own sibling of the same key",
         [&] { std::filesystem::rename(vault_.at("dir/sub"), vault_.at("Dir/sub")); }, {"dir/sub", "Dir/sub"}},
        {"a folder removed", [&] { std::filesystem::remove_all(vault_.at("dir")); }, {"dir"}},
        {"a change inside a hidden folder",
         [&] {
             put(".hidden/x.md", "changed");
             put(".hidden/y.md", "y");
         },
         {".hidden/x.md", ".hidden/y.md"}},
        {"a hidden folder made visible", [&] { std::filesystem::rename(vault_.at(".hidden"), vault_.at("shown")); },
         {".hidden", "shown"}},
        {"a hidden note in a visible folder", [&] { put("dir/.note.md", "h"); }, {"dir/.note.md"}},
        {"files that are not notes",
         [&] {
             put("dir/img.png", "other bytes");
             put("notes.txt", "t");
             put("dir/z.pdf", "z");
             put("dir sp/w.jpg", "w");
         },
         {"dir/img.png", "notes.txt", "dir/z.pdf", "dir sp/w.jpg"}},
        {"a link", [&] { std::filesystem::create_symlink(vault_.at("a.md"), vault_.at("link.md")); }, {"link.md"}},
        {"a note replaced by a folder",
         [&] {
             // The one told path was a note and is now a folder with a note in it, so the old
             // record has to go and the contents below have to be found.
             std::filesystem::remove(vault_.at("B.md"));
             vault_.mkdir("B.md");
             put("B.md/in.md", "in");
         },
         {"B.md"}},
        {"a path that is not a vault path", [&] {}, {"bad\\name.md", "../a.md"}},
        {"a second name of a note", [&] { std::filesystem::create_hard_link(vault_.at("a.md"), vault_.at("h.md")); },
         {"h.md"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the vault anew for each case, so no case sees what an earlier one moved or
        // deleted.
        std::filesystem::remove_all(vault_.path());
        std::filesystem::create_directories(vault_.path());
        // Names are chosen to strain the ordering. a.md and A.md, and dir and Dir, differ in case
        // alone, which needs a case-sensitive file system. In plain byte order "dir sp/f.md" comes
        // before "dir/c.md", because a space sorts before "/", so sorting by whole path and by
        // folder can disagree.
        put("a.md", "alpha [[B]]");
        put("A.md", "upper");
        put("B.md", "bee");
        put("dir/c.md", "[[a]]");
        put("dir/sub/d.md", "d");
        put("dir/img.png", "png");
        put("dir/doc.pdf", "pdf");
        put("Dir/e.md", "e");
        put("dir sp/f.md", "f");
        put("dir sp/i.png", "i");
        put(".hidden/x.md", "x");
        put("top.png", "t");

        IndexState index;
        const auto take = counted_listing();
        const WatchCursor first{1, 1, true};
        const WatchCursor later{1, 2, true};
        ASSERT_TRUE(refresh_index_keeping_listing(index, storage(), first, take).has_value());
        // Forgets the walk that the first refresh needed, so that the count below covers the
        // update alone.
        listings_ = 0;
        set_mtime("a.md", 1000);  // an edit need not change the length to be seen
        c.change();
        // The watch names what changed (a.md's time with every case).
        std::vector<std::string> with_a = c.told;
        // Left out, the kept listing would hold a.md's old time and differ from the fresh scan. In
        // the "edit" case a.md is now told twice, so the update must also cope with a repeated
        // path.
        with_a.push_back("a.md");
        const WatchChanges told_a = [&](const WatchCursor&, const WatchCursor&) {
            return std::optional<std::vector<std::string>>(with_a);
        };
        auto listed = refresh_index_keeping_listing(index, storage(), later, take, told_a);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listings_, c.walks ? 1 : 0);
        // The scan taken now is the expected value, so the cases need no lists of their own and
        // follow whatever rules the walk has for hidden files, links and other types.
        EXPECT_EQ(**listed, scan());
        EXPECT_EQ(index.listed, *listed);
        // The cursor moves on with the listing; the next update has to start from here and not
        // from the first refresh.
        EXPECT_EQ(index.listed_at, later);

        // Built from nothing over the same vault, this shows that no stale record is left and none
        // is missing.
        IndexState fresh;
        refresh_index(fresh, storage(), scan());
        EXPECT_EQ(index.notes, fresh.notes);
    }
}

TEST_F(RefreshTest, AKeptListingIsWalkedAgainWhenTheWatchCannotNameTheChanges) {
    vault_.write("a.md", "alpha");
    IndexState index;
    const auto take = counted_listing();
    const WatchCursor first{1, 1, true};
    ASSERT_TRUE(refresh_index_keeping_listing(index, storage(), first, take).has_value());
    struct Case {
        const char* what;
        std::optional<WatchCursor> cursor;
        WatchChanges changes;
        bool walks;
    };
    std::vector<std::pair<WatchCursor, WatchCursor>> asked;
    // Notes what it was asked and names b.md, the one file that changes between the cases.
    const WatchChanges names_b = [&](const WatchCursor& from, const WatchCursor& to) {
        asked.emplace_back(from, to);
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"b.md"});
    };
    // An empty answer means "cannot say", which is not the same as an empty list of changes.
    const WatchChanges cannot = [](const WatchCursor&, const WatchCursor&) {
        return std::optional<std::vector<std::string>>();
    };
    // The order counts, as each case starts from what the last one left. "named again" starts from
    // the listing the walk before it kept. The two cases without a complete cursor keep nothing,
    // so the last one has to walk even though its cursor is complete and the paths could be named.
    const Case cases[] = {
        {"named", WatchCursor{1, 2, true}, names_b, false},
        {"lost events or overflow", WatchCursor{1, 3, true}, cannot, true},
        {"named again", WatchCursor{1, 4, true}, names_b, false},
        {"no one to ask", WatchCursor{1, 5, true}, {}, true},
        {"the watch cannot vouch now", WatchCursor{1, 6, false}, names_b, true},
        {"no watch", std::nullopt, names_b, true},
        {"nothing kept to start from", WatchCursor{1, 7, true}, names_b, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte longer each time, from 1 to 7, so the length shows that this case's text was
        // the one indexed.
        vault_.write("b.md", std::string(static_cast<std::size_t>(++n), 'b'));
        listings_ = 0;
        asked.clear();
        auto listed = refresh_index_keeping_listing(index, storage(), c.cursor, take, c.changes);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listings_, c.walks ? 1 : 0);
        EXPECT_EQ(**listed, scan());
        EXPECT_EQ(index.notes.at("b.md").len, static_cast<std::uint64_t>(n));
        if (!c.walks) {
            ASSERT_EQ(asked.size(), 1u);
            // The changes must be asked for up to the cursor of this job, not up to some later
            // point the watch may have reached.
            EXPECT_EQ(asked[0].second, *c.cursor);
        }
    }
}

TEST(VaultMajorityLineEnding, FirstSeenWinsATieAndNotesWithoutEndingDoNotVote) {
    auto listing = [](std::vector<const char*> paths) {
        VaultScan scan;
        // The metadata is left out because the vote needs just the paths and the order they are
        // listed in.
        for (const char* path : paths) scan.notes.push_back({*parse_vault_path(path), std::nullopt});
        return scan;
    };
    IndexState index;
    auto with_eol = [](std::optional<LineEnding> eol) {
        IndexedNote note;
        note.eol = eol;
        return note;
    };
    index.notes["crlf1.md"] = with_eol(LineEnding::CrLf);
    index.notes["crlf2.md"] = with_eol(LineEnding::CrLf);
    index.notes["lf1.md"] = with_eol(LineEnding::Lf);
    index.notes["lf2.md"] = with_eol(LineEnding::Lf);
    index.notes["none.md"] = with_eol(std::nullopt);
    // Two votes each. CRLF is the first to reach two, but LF was seen first and wins, so the tie
    // goes by first appearance and not by who got to the count first. none.md comes before both
    // and has no say.
    EXPECT_EQ(vault_majority_line_ending(index, listing({"none.md", "lf1.md", "crlf1.md", "crlf2.md", "lf2.md"})),
              LineEnding::Lf);
    // The same tie with CRLF seen first, so the result follows the listing's order and not a fixed
    // preference.
    EXPECT_EQ(vault_majority_line_ending(index, listing({"crlf1.md", "lf1.md", "lf2.md", "crlf2.md"})),
              LineEnding::CrLf);
    // LF is seen first but loses by 1 to 2. lf2.md is in the index and not in this listing, so it
    // does not vote.
    EXPECT_EQ(vault_majority_line_ending(index, listing({"lf1.md", "crlf1.md", "crlf2.md"})),
              LineEnding::CrLf);
    // One note has no ending and the other is not in the index. Neither votes, and the answer is
    // none, not a default.
    EXPECT_EQ(vault_majority_line_ending(index, listing({"none.md", "unknown.md"})), std::nullopt);
}

// The index's links resolved against the scan's listing, as backlinks and moves use them.
// After each kind of change on disk, the refreshed index (its links among them), its store's rows
// and its searches are those of an index built afresh over the vault; also when another index of
// the same vault (one being replaced) wrote to the same database in between.
TEST_F(RefreshTest, AfterEachChangeTheIndexAndItsStoreAreAsAFreshBuild) {
    vault_.mkdir("sub");
    for (int i = 0; i < 12; ++i) {
        // Twelve notes, the odd ones in sub/, linked in a ring from n0 to n11 and back. Each of
        // quokka0, quokka1 and quokka2 is in four of them, so a search has several hits to get
        // wrong.
        vault_.write(fmt::format("{}n{}.md", i % 2 ? "sub/" : "", i),
                     fmt::format("note {} [[n{}]] 본문 quokka{}\n", i, (i + 1) % 12, i % 3));
    }
    IndexState index = load_index_state(open_store());
    refresh(index);

    // What a store holds, read through a connection of its own.
    auto stored = [](const std::filesystem::path& dir) {
        // Another connection sees committed rows only, so a batch left open would show up as
        // missing rows.
        auto opened = open_index_database(dir, "key");
        EXPECT_TRUE(opened.has_value());
        auto loaded = (*opened)->load();
        EXPECT_TRUE(loaded.has_value());
        auto rows = loaded.value_or(std::vector<std::pair<std::string, IndexedNote>>{});
        // Sorted by path, because rows written in a different sequence may be loaded in a
        // different order.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return rows;
    };
    auto found = [](IndexState& state, const std::vector<std::string>& terms) {
        // The limit is far above the number of notes, so no hit is cut off. With the hits sorted
        // below, the test compares which notes match and their snippets, not their ranking.
        auto hits = state.store->search(terms, 100);
        EXPECT_TRUE(hits.has_value());
        std::vector<std::string> out;
        for (const SearchHit& hit : hits.value_or(std::vector<SearchHit>{})) out.push_back(hit.path + ": " + hit.snippet);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto expect_as_fresh = [&](IndexState& state, const std::string& when) {
        ASSERT_TRUE(state.store) << when;
        // Declared before the fresh index, so it is destroyed after it: the store is closed before
        // its folder is removed.
        TempDir fresh_dir;
        auto opened = open_index_database(fresh_dir.path(), "key");
        ASSERT_TRUE(opened.has_value());
        IndexState fresh = load_index_state(std::move(*opened));
        refresh(fresh);
        EXPECT_EQ(state.notes, fresh.notes) << when;
        // Reads the shared database folder whichever index is passed in, as both of them write
        // there.
        EXPECT_EQ(stored(index_dir_.path()), stored(fresh_dir.path())) << when;
        // Whole words, beginnings of words, Korean text down to one syllable, and two terms
        // together. "other" occurs only in a text that is later overwritten, so a hit on it at the
        // end would be a leftover in the search data.
        for (const std::vector<std::string>& terms :
             {std::vector<std::string>{"quokka"}, {"quokka1"}, {"본문"}, {"본"}, {"n5"}, {"note", "qu"}, {"other"}}) {
            EXPECT_EQ(found(state, terms), found(fresh, terms)) << when << ": " << terms.front();
        }
    };
    expect_as_fresh(index, "built");

    vault_.write("n4.md", "a longer text now [[n5]] quokka9\n");
    refresh(index);
    expect_as_fresh(index, "edited");
    // A rename is a removal and an addition in one refresh. The links of other notes to n5 stay as
    // they were, since their files did not change.
    std::filesystem::rename(vault_.at("sub/n5.md"), vault_.at("n5 moved.md"));
    refresh(index);
    expect_as_fresh(index, "renamed");
    std::filesystem::remove(vault_.at("n6.md"));
    refresh(index);
    expect_as_fresh(index, "deleted");
    vault_.write("sub/new.md", "[[n4]] quokka1 새 노트\n");
    refresh(index);
    expect_as_fresh(index, "added");

    // Loaded from the same database, so both indexes start with equal records and then write in
    // turn without telling each other.
    IndexState other = load_index_state(open_store());
    vault_.write("n8.md", "written by the other index [[n1]]\n");
    refresh(other);
    vault_.write("n8.md", "then by this one, longer [[n2]] quokka0\n");
    vault_.write("sub/n9.md", "and this [[n3]]\n");
    // This index still remembers n8.md as it was before the other one wrote it. Its batch has to
    // replace the other's rows in full, search data included.
    refresh(index);
    expect_as_fresh(index, "written by another index, then by this one");
    // The other index now holds outdated records of n8.md and n9.md. It finds both by their new
    // lengths, without being told that the database has changed.
    refresh(other);
    expect_as_fresh(other, "as the other index sees it");
}

TEST_F(RefreshTest, IndexedLinksResolveAgainstTheListing) {
    for (const char* folder : {"a", "b", "long/path"}) vault_.mkdir(folder);
    vault_.write("a/x.md", "in a");
    vault_.write("b/x.md", "in b");
    vault_.write("long/path/hub.md", "hub");
    vault_.write("Hub.md", "root hub");
    // One link for each rule: a bare name, a different case, a relative path, a path with an
    // alias, a heading, a name that does not exist, and a path that climbs out of the vault.
    vault_.write("b/y.md", "[[x]] [[hub]] [[../a/x]] [[a/x|alias]] [[./x#h]] [[missing]] [[../../up]]");
    vault_.write("c.md", "[[X.MD]] [[path/hub]]");

    IndexState index;
    const VaultScan listing = scan();
    refresh_index(index, storage(), listing);
    const std::vector<VaultPath> paths = listing_paths(listing);
    auto resolved = [&](const char* source) {
        std::vector<std::string> out;
        for (const auto& link : index.notes.at(source).links) {
            auto target = resolve_wikilink_target(link.target, *parse_vault_path(source), paths);
            // The dash keeps the place of a link that leads nowhere, so the results line up with
            // the links as written.
            out.push_back(target ? target->str() : "-");
        }
        return out;
    };
    // From b/, the name x means the neighbour b/x.md and not a/x.md. There is no hub in b/, so the
    // one in the root wins over long/path/hub.md, whatever its case.
    EXPECT_THAT(resolved("b/y.md"), ElementsAre("b/x.md", "Hub.md", "a/x.md", "a/x.md", "b/x.md", "-", "-"));
    // From the root there is no x alongside, and a/x.md is taken over b/x.md. "path/hub" matches
    // the end of long/path/hub.md.
    EXPECT_THAT(resolved("c.md"), ElementsAre("a/x.md", "long/path/hub.md"));

    // Backlinks by name key: who links to a note named "x"?
    std::vector<std::string> linking;
    for (const auto& path : paths) {
        for (const auto& link : index.notes.at(path.str()).links) {
            // The key says which name a link asks for, not which of the two x notes it reaches;
            // that still takes the resolution above. X.MD in c.md matches because keys are in
            // lower case and without the suffix.
            if (link.name_key == "x") {
                linking.push_back(path.str());
                // b/y.md has several links with this key and must be listed once.
                break;
            }
        }
    }
    EXPECT_THAT(linking, ElementsAre("b/y.md", "c.md"));
}

}  // namespace
}  // namespace mf
