/*
 * Checks the SQLite store from opening to searching, on real database files in temporary folders.
 * Most tests take one path: open_fresh opens the vault's database, put sends notes through
 * apply_batch, and the result is read back either through the store's own load and search or
 * through RawDb, a second connection that sees the tables directly. Opening is tested against
 * other schema versions, garbage files, failing deletions and locked databases. The RowSearch
 * fixture generates repeatable notes and holds the answers from the rows in memory against those
 * of the SQL statement. Such a comparison needs load() or a row search first, since the rows are
 * absent until one of them has read the table.
 */
#include "core/index/sqlite_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// A second connection to the same file, for arranging and inspecting the database directly.
class RawDb {
public:
    // sqlite3_open creates a missing file, so a wrong path shows up as an empty database and
    // missing tables, not as a failed open. EXPECT is used because GoogleTest's ASSERT macros
    // return from the function and cannot stand in a constructor.
    explicit RawDb(const std::filesystem::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    // A temporary such as RawDb(path).exec(...) closes at the end of its full expression, so it
    // holds no lock when the next line opens the store. Closing also rolls back a transaction left
    // open.
    ~RawDb() { sqlite3_close(db_); }

    // ASSERT_EQ returns from this helper alone: after a failed statement the calling test is
    // marked failed but goes on with its next line.
    void exec(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << " in " << sql;
    }
    // Every row of a query, its columns joined with "|" (NULL shown as "∅").
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // When preparing failed, stmt is still null. sqlite3_step then answers a misuse code
        // instead of a row and sqlite3_finalize does nothing, so the caller gets an empty list
        // beside the recorded failure.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += '|';
                // SQLite converts numbers to text here, which lets every column be compared as a
                // string. The pointer lasts only until the next step, so the text is copied into
                // the row at once. Empty text gives an empty field and only NULL gives the sign.
                const auto* text = sqlite3_column_text(stmt, i);
                row += text ? reinterpret_cast<const char*>(text) : "∅";
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// "Fresh" is the connection, not the data: the key is fixed, so a second call with the same folder
// opens the same database again. On failure it records the error and returns null, which is why
// callers assert the pointer before using it.
std::unique_ptr<SqliteIndex> open_fresh(const TempDir& dir) {
    auto opened = open_index_database(dir.at("index"), "vault-key");
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : display_index_error(opened.error()));
    return opened ? std::move(*opened) : nullptr;
}

IndexedNote note_with(std::string title, std::string body, std::optional<std::int64_t> modified = 1000,
                      std::vector<IndexedLink> links = {}) {
    IndexedNote note;
    note.modified_ms = modified;
    // The length in bytes has to be taken before the body is moved from two lines below. "beta"
    // gives 4, and a Korean letter counts as three.
    note.len = body.size();
    note.eol = LineEnding::Lf;
    note.body = std::move(body);
    note.search_title = std::move(title);
    note.links = std::move(links);
    return note;
}

// Writes the notes in one batch.
void put(SqliteIndex& store, const std::vector<std::pair<std::string, IndexedNote>>& notes,
         const std::vector<std::string>& removed = {}) {
    std::vector<IndexUpsert> upserts;
    // An upsert holds pointers to the path and the note, not copies. The loop must therefore bind
    // by reference to the elements of the caller's vector, which outlives the call to apply_batch;
    // with copies the pointers would dangle after each turn.
    for (const auto& [path, note] : notes) upserts.push_back({&path, &note});
    auto applied = store.apply_batch(upserts, removed);
    ASSERT_TRUE(applied.has_value()) << applied.error();
}

// Each hit as its path, snippet and highlights, one line each.
std::string hit_list(const std::vector<SearchHit>& hits) {
    std::string out;
    for (const auto& hit : hits) {
        // A hit in a.md with the snippet "x y" and one range from 0 to 1 becomes "a.md «x y» 0-1".
        // Two result lists can then be compared as one string that is readable when they differ.
        out += fmt::format("{} «{}»", hit.path, hit.snippet);
        for (const auto& range : hit.highlights) out += fmt::format(" {}-{}", range[0], range[1]);
        out += '\n';
    }
    return out;
}

// A failed search returns an empty list but also records a failure, so a test that expects no hits
// cannot pass because of an error.
std::vector<std::string> hit_paths(SqliteIndex& store, std::vector<std::string> terms,
                                   std::size_t limit = 50) {
    auto hits = store.search(terms, limit);
    EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error());
    std::vector<std::string> paths;
    if (hits) {
        for (const auto& hit : *hits) paths.push_back(hit.path);
    }
    return paths;
}

TEST(IndexDatabase, NewVaultCreatesFolderAndCurrentSchema) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    // SHA-256 of "vault-key", first 32 hex digits.
    const auto expected = index_db_path(dir.at("index"), "vault-key");
    EXPECT_EQ(store->db_path(), expected);
    const std::string name = expected.filename().string();
    EXPECT_EQ(name.size(), 32u + std::string(".sqlite3").size());
    EXPECT_TRUE(name.ends_with(".sqlite3"));
    // The first character that is not a lowercase hex digit is the dot at index 32, which proves
    // that all 32 before it are digits.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
    // The digest of "abc" is a published SHA-256 test value. It pins the naming independently,
    // whereas the expected path above comes from the same function that the store uses.
    EXPECT_EQ(index_db_path("/i", "abc"), std::filesystem::path("/i/ba7816bf8f01cfea414140de5dae2223.sqlite3"));

    RawDb raw(expected);
    EXPECT_THAT(raw.rows("PRAGMA user_version"), ElementsAre("4001"));
    // The filter by name is needed because a full-text table brings helper tables of its own into
    // sqlite_master. In the expected order note_search precedes notes because an underscore sorts
    // before the letter s.
    EXPECT_THAT(raw.rows("SELECT type, name FROM sqlite_master WHERE name IN "
                         "('notes', 'links', 'links_name_key', 'note_search') ORDER BY name"),
                ElementsAre("table|links", "index|links_name_key", "table|note_search", "table|notes"));
}

TEST(IndexDatabase, NestedMissingFoldersAreCreated) {
    TempDir dir;
    auto opened = open_index_database(dir.at("a/b/index"), "k");
    ASSERT_TRUE(opened.has_value()) << display_index_error(opened.error());
    EXPECT_TRUE(std::filesystem::is_regular_file(index_db_path(dir.at("a/b/index"), "k")));
}

TEST(IndexDatabase, FolderThatCannotBeCreatedIsAFileError) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the index folder fails in
    // the file system before any database is opened. That is what makes the error a File one with
    // the folder's path in its text.
    dir.write("blocker", "x");
    auto opened = open_index_database(dir.at("blocker/index"), "k");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, IndexError::Kind::File);
    EXPECT_EQ(display_index_error(opened.error()),
              "색인 파일: " + dir.at("blocker/index") + ": Not a directory");
}

TEST(IndexDatabase, OtherSchemaVersionIsEmptiedCurrentOneKeepsRows) {
    // Both older and newer versions count as other: 4000 and 4002 lose the note, and so does 0,
    // the value SQLite reports for a database whose version was never set. Only 4001 keeps its one
    // row.
    for (int version : {0, 4000, 4002, 4001}) {
        TempDir dir;
        {
            auto store = open_fresh(dir);
            ASSERT_TRUE(store);
            put(*store, {{"a.md", note_with("a", "alpha body")}});
        }
        const auto path = index_db_path(dir.at("index"), "vault-key");
        // The first store went out of scope with the block above, so the version is changed
        // between two openings and the next open is the one that has to notice it.
        RawDb(path).exec("PRAGMA user_version = " + std::to_string(version));

        auto store = open_fresh(dir);
        ASSERT_TRUE(store);
        auto loaded = store->load();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->size(), version == 4001 ? 1u : 0u) << "version " << version;
        EXPECT_THAT(RawDb(path).rows("SELECT count(*) FROM note_search"),
                    ElementsAre(version == 4001 ? "1" : "0"));
        EXPECT_THAT(RawDb(path).rows("PRAGMA user_version"), ElementsAre("4001"));
    }
}

TEST(IndexDatabase, GarbageFileIsDeletedWithSideFilesAndRecreated) {
    TempDir dir;
    dir.mkdir("index");
    const auto path = index_db_path(dir.at("index"), "vault-key");
    // A block of 4096 letters lacks the signature at the start of a SQLite file, so SQLite refuses
    // it as not being a database. That error leads to deletion, unlike a lock, which must not.
    dir.write("index/" + path.filename().string(), std::string(4096, 'G'));
    dir.write("index/" + path.filename().string() + "-journal", "stale journal");
    dir.write("index/" + path.filename().string() + "-shm", "stale shm");  // no -wal: skipped

    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
    EXPECT_THAT(RawDb(path).rows("PRAGMA user_version"), ElementsAre("4001"));
    put(*store, {{"a.md", note_with("a", "alpha")}});
    EXPECT_EQ(store->load()->size(), 1u);
}

TEST(IndexDatabase, SecondFailureIsReturned) {
    TempDir dir;
    dir.mkdir("index");
    const auto path = index_db_path(dir.at("index"), "vault-key");
    const std::string garbage(4096, 'G');
    dir.write("index/" + path.filename().string(), garbage);

    // Another program puts the garbage back right after the deletion.
    FaultFs fs;
    fs.hook(
        FsOp::Unlink,
        [&](const FsCall& call) {
            // Only the deletion of the database itself brings the garbage back; the calls for the
            // side files pass through this hook without effect. The second opening therefore meets
            // the same unreadable file.
            if (call.path == path.string()) dir.write("index/" + path.filename().string(), garbage);
        },
        FaultFs::When::After);
    auto opened = open_index_database(dir.at("index"), "vault-key", fs);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, IndexError::Kind::Db);
    EXPECT_EQ(display_index_error(opened.error()), "색인 DB: file is not a database");
    // One pass makes four calls: the database, "-journal", "-wal" and "-shm". Missing files are
    // tried too, since no side file was written here. A second pass would bring the count to 8.
    EXPECT_EQ(fs.calls(FsOp::Unlink), 4u);  // one deletion pass only
}

TEST(IndexDatabase, FailedDeletionIsReturnedAsFileError) {
    TempDir dir;
    dir.mkdir("index");
    const auto path = index_db_path(dir.at("index"), "vault-key");
    dir.write("index/" + path.filename().string(), std::string(4096, 'G'));

    FaultFs fs;
    // The second deletion fails with an input/output error. Unlike a file that is missing, which
    // is skipped, this has to be reported with the path of the side file concerned.
    fs.fail_nth(FsOp::Unlink, 2, EIO);  // the "-journal" file
    auto opened = open_index_database(dir.at("index"), "vault-key", fs);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(display_index_error(opened.error()),
              "색인 파일: " + path.string() + "-journal: Input/output error");
    // The deletion ends at the first real failure: the database and "-journal" were tried, "-wal"
    // and "-shm" were not.
    EXPECT_EQ(fs.calls(FsOp::Unlink), 2u);
}

// The header's change counter: it moves with every write transaction that commits.
std::string change_counter(const std::filesystem::path& db) {
    // The counter is the four bytes at offset 24 of SQLite's file header, so reading 28 bytes is
    // enough. Callers compare the bytes only for equality, so their byte order does not matter.
    std::ifstream in(db, std::ios::binary);
    std::string header(28, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    return header.substr(24, 4);
}

// Equal inodes before and after an open show that the file was kept. In the tests that use this,
// another connection still has the file open during the attempt, so the inode of a deleted
// database could not be handed to its replacement.
std::uint64_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<std::uint64_t>(st.st_ino);
}

TEST(IndexDatabase, TheFullTextBufferIsSizedWhenTheTableIsMadeAndAnOpenWritesNothing) {
    TempDir dir;
    const auto path = index_db_path(dir.at("index"), "vault-key");
    ASSERT_TRUE(open_fresh(dir));
    // The setting is stored in the full-text table's own config table, 16 × 1024 × 1024 =
    // 16777216, and so lasts from one connection to the next.
    EXPECT_THAT(RawDb(path).rows("SELECT v FROM note_search_config WHERE k = 'hashsize'"),
                ElementsAre("16777216"));

    // A current database is only read.
    const std::string counter = change_counter(path);
    // An open that set the size again each time would commit a write to the config table and move
    // the counter. Equal counters show that the second open committed nothing.
    ASSERT_TRUE(open_fresh(dir));
    EXPECT_EQ(change_counter(path), counter);

    // A recreated table gets it again; a lost table of a current database comes back with it.
    RawDb(path).exec("PRAGMA user_version = 7");
    // The foreign version makes this open drop and create the tables, so the size must be set
    // along with the new table and not only for a new file.
    ASSERT_TRUE(open_fresh(dir));
    EXPECT_THAT(RawDb(path).rows("SELECT v FROM note_search_config WHERE k = 'hashsize'"),
                ElementsAre("16777216"));
    // The version stays at 4001 here, so comparing versions alone would take this database for
    // complete. The open must also look whether the tables exist.
    RawDb(path).exec("DROP TABLE note_search");
    ASSERT_TRUE(open_fresh(dir));
    EXPECT_THAT(RawDb(path).rows("SELECT v FROM note_search_config WHERE k = 'hashsize'"),
                ElementsAre("16777216"));
    EXPECT_THAT(RawDb(path).rows("PRAGMA user_version"), ElementsAre("4001"));
}

// Another connection in the middle of a write: the first build of the same vault, still running
// when the vault is opened again.
TEST(IndexDatabase, ABusyDatabaseIsWaitedForAndNeverDeleted) {
    struct Case {
        const char* name;
        const char* begin;       // how the other connection holds the database
        int release_after_ms;    // when it commits
    };
    // BEGIN IMMEDIATE keeps other writers out while readers still get in; BEGIN EXCLUSIVE keeps
    // readers out as well. Both releases come long before the default wait of 60000 ms ends, so
    // each open is expected to succeed.
    for (const Case& c : {Case{"writing: readers still get in", "BEGIN IMMEDIATE", 300},
                          Case{"committing: even readers wait, longer than the busy timeout", "BEGIN EXCLUSIVE", 2500}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(open_fresh(dir));
        const auto path = index_db_path(dir.at("index"), "vault-key");
        const std::uint64_t inode = inode_of(path);

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.begin, nullptr, nullptr, nullptr), SQLITE_OK);
        // The row is written but not committed when the store starts to open. Finding it through
        // load() later proves that the open waited and then used this very database instead of a
        // new empty one.
        ASSERT_EQ(sqlite3_exec(other, "INSERT INTO notes VALUES ('built.md', 1, 1, 'lf', 'built')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        // SQLITE_OK is 0, so -1 cannot pass for a successful commit. The thread writes the
        // variable and this one reads it only after join(), which makes a lock unnecessary.
        int committed = -1;
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.release_after_ms));
            committed = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        });
        auto store = open_fresh(dir);
        // Join first, then close, because the thread commits on this connection. Both come before
        // the next ASSERT: an early return with a thread still joinable would end the whole test
        // program.
        release.join();
        sqlite3_close(other);

        EXPECT_EQ(committed, SQLITE_OK);
        EXPECT_EQ(inode_of(path), inode);
        ASSERT_TRUE(store);
        auto loaded = store->load();
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        ASSERT_EQ(loaded->size(), 1u);
        EXPECT_EQ(loaded->front().first, "built.md");
    }
}

TEST(IndexDatabase, ADatabaseBusyForTooLongIsAnErrorAndStaysInPlace) {
    TempDir dir;
    ASSERT_TRUE(open_fresh(dir));
    const auto path = index_db_path(dir.at("index"), "vault-key");
    const std::uint64_t inode = inode_of(path);
    RawDb other(path);
    other.exec("BEGIN EXCLUSIVE");
    other.exec("INSERT INTO notes VALUES ('built.md', 1, 1, 'lf', 'built')");

    // The wait can only be given through the overload that also takes the file system, hence
    // default_fs(). With a wait of zero the lock is answered as an error straight away instead of
    // after a minute.
    auto opened = open_index_database(dir.at("index"), "vault-key", default_fs(), std::chrono::milliseconds(0));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(display_index_error(opened.error()), "색인 DB: database is locked");
    EXPECT_EQ(inode_of(path), inode);
    // The other connection can still finish its work, and its row is found in the file by a new
    // connection. Deleting the database under it would have lost that row.
    other.exec("COMMIT");
    EXPECT_THAT(RawDb(path).rows("SELECT path FROM notes"), ElementsAre("built.md"));
}

TEST(IndexStoreBatch, ABatchWaitsForAnotherWriter) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store->db_path().c_str(), &other), SQLITE_OK);
    // sqlite3_exec runs both statements and leaves the transaction open, so the write lock stays
    // held until the thread commits.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO notes VALUES ('other.md', 1, 1, 'lf', 'o')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    int committed = -1;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        committed = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // The batch starts while the other writer holds the lock and has to wait about 300 ms for it.
    // A failed assertion in put returns from put only, so the join below still runs.
    put(*store, {{"a.md", note_with("a", "alpha")}});
    release.join();
    sqlite3_close(other);
    EXPECT_EQ(committed, SQLITE_OK);
    EXPECT_THAT(RawDb(store->db_path()).rows("SELECT path FROM notes ORDER BY path"),
                ElementsAre("a.md", "other.md"));
}

TEST(IndexStoreLoad, ReadsRowsAsStored) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    RawDb raw(store->db_path());
    // The links of c.md go in with position 1 before position 0, so load() must order them by
    // their stored position and not by insertion. The link of gone.md has no note and must not
    // create one.
    raw.exec(
        "INSERT INTO notes VALUES ('a.md', 10, NULL, 'LF', 'A'), ('b.md', -5, 7, '', 'B'), "
        "('c.md', 3, 9, 'crlf', 'C'), ('d.md', 4, 1, 'cr', 'D');"
        "INSERT INTO links VALUES ('c.md', 1, 'second', 'second'), ('c.md', 0, 'First', 'first'),"
        " ('gone.md', 0, 'x', 'x');");

    auto loaded = store->load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    std::map<std::string, IndexedNote> notes(loaded->begin(), loaded->end());
    // The count has to be asserted first: operator[] on the map would quietly add an empty note
    // for a path that is missing, and some checks below would then pass on default values.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes["a.md"].modified_ms, std::nullopt);
    EXPECT_EQ(notes["a.md"].eol, std::nullopt);  // capital letters are not a stored ending
    EXPECT_EQ(notes["a.md"].len, 10u);
    EXPECT_EQ(notes["b.md"].len, 0u);  // negative
    EXPECT_EQ(notes["b.md"].eol, std::nullopt);
    EXPECT_EQ(notes["c.md"].eol, LineEnding::CrLf);
    EXPECT_EQ(notes["d.md"].eol, LineEnding::Cr);
    EXPECT_EQ(notes["c.md"].search_title, "C");
    EXPECT_EQ(notes["c.md"].links,
              (std::vector<IndexedLink>{{"First", "first"}, {"second", "second"}}));
    for (const auto& [path, note] : notes) EXPECT_EQ(note.body, "");
}

TEST(IndexStoreLoad, ColumnOfWrongTypeFailsTheWholeLoad) {
    // Text, real and blob values that the columns' affinities keep as they are.
    for (const char* row : {"('a.md', 'ten', 1, 'lf', 'A')", "('a.md', 1.5, 1, 'lf', 'A')",
                            "('a.md', 1, 'soon', 'lf', 'A')", "('a.md', 1, 1, X'00', 'A')",
                            "('a.md', 1, 1, 'lf', X'41')", "(X'61', 1, 1, 'lf', 'A')"}) {
        TempDir dir;
        auto store = open_fresh(dir);
        ASSERT_TRUE(store);
        // A valid row goes in beside each bad one. A load that skipped unreadable rows would
        // return ok.md and succeed, whereas here one wrong column must fail everything. The length
        // is spoiled twice, once with text and once with a fraction.
        RawDb(store->db_path()).exec("INSERT INTO notes VALUES ('ok.md', 1, 1, 'lf', 'ok'), " +
                                     std::string(row));
        auto loaded = store->load();
        EXPECT_FALSE(loaded.has_value()) << row;
        if (!loaded) {
            EXPECT_THAT(loaded.error(), HasSubstr("Invalid column type"));
        }
    }
}

TEST(IndexStoreBatch, WritesAndReplacesEveryTable) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    IndexedNote big = note_with("a", "Cafe\u0301 alpha", 5, {{"B", "b"}, {"", ""}});
    // The greatest unsigned 64-bit length does not fit SQLite's signed integers and is stored as
    // the greatest signed value, 9223372036854775807. A plain conversion would store -1, which
    // load() reads back as 0.
    big.len = std::numeric_limits<std::uint64_t>::max();
    big.eol = std::nullopt;
    put(*store, {{"a.md", big}, {"b.md", note_with("b", "beta", std::nullopt)}});

    RawDb raw(store->db_path());
    EXPECT_THAT(raw.rows("SELECT * FROM notes ORDER BY path"),
                ElementsAre("a.md|9223372036854775807|5|∅|a", "b.md|4|∅|lf|b"));
    // The second link consists of two empty strings. They must be stored as empty text, which
    // gives "a.md|1||"; NULL would appear as the sign that RawDb uses for it.
    EXPECT_THAT(raw.rows("SELECT * FROM links ORDER BY source, ord"),
                ElementsAre("a.md|0|B|b", "a.md|1||"));
    // The full-text copy is in NFC.
    EXPECT_THAT(raw.rows("SELECT path, body FROM note_search ORDER BY path"),
                ElementsAre("a.md|Caf\u00e9 alpha", "b.md|beta"));

    // A second batch replaces a's rows, removes b and leaves nothing of the old text behind.
    put(*store, {{"a.md", note_with("a", "gamma", 6, {{"C", "c"}})}}, {"b.md"});
    EXPECT_THAT(raw.rows("SELECT path, len, modified_ms FROM notes"), ElementsAre("a.md|5|6"));
    // The note had two links and now has one. The old link at position 1 must be deleted
    // explicitly, because writing the new link at position 0 would replace only the first.
    EXPECT_THAT(raw.rows("SELECT * FROM links"), ElementsAre("a.md|0|C|c"));
    EXPECT_THAT(raw.rows("SELECT path, body FROM note_search"), ElementsAre("a.md|gamma"));
    // The old word must be gone from the full-text index too, not just from the stored body;
    // otherwise a search would still lead to a.md.
    EXPECT_THAT(hit_paths(*store, {"alpha"}), ElementsAre());
    EXPECT_THAT(hit_paths(*store, {"gamma"}), ElementsAre("a.md"));
}

TEST(IndexStoreBatch, SamePathTwiceInOneBatchKeepsOneRow) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    put(*store, {{"a.md", note_with("a", "first")}, {"a.md", note_with("a", "second")}});
    RawDb raw(store->db_path());
    // The later of the two entries wins, and the first one's full-text row is replaced within the
    // same batch.
    EXPECT_THAT(raw.rows("SELECT body FROM note_search"), ElementsAre("second"));
    // Rows another writer left twice under one path both go.
    raw.exec("INSERT INTO note_search (path, title, body) VALUES ('a.md', 'a', 'stray')");
    put(*store, {{"a.md", note_with("a", "third")}});
    EXPECT_THAT(raw.rows("SELECT body FROM note_search"), ElementsAre("third"));
    // Removing a path that has no rows is not an error, so callers need not check first what the
    // store holds.
    put(*store, {}, {"a.md", "never-there.md"});
    EXPECT_THAT(raw.rows("SELECT count(*) FROM note_search"), ElementsAre("0"));
}

TEST(IndexStoreBatch, FailureInTheLastStatementLeavesDatabaseAsBefore) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    put(*store, {{"a.md", note_with("a", "alpha", 1, {{"x", "x"}})}, {"b.md", note_with("b", "beta")}});
    RawDb raw(store->db_path());
    // The trigger refuses only a link whose target is "boom", the last link of the last note in
    // the batch below. Everything written before it has to be undone by the rollback.
    raw.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON links WHEN NEW.target = 'boom' "
        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    auto snapshot = [&] {
        std::vector<std::string> all = raw.rows("SELECT * FROM notes ORDER BY path");
        for (auto& row : raw.rows("SELECT * FROM links ORDER BY source, ord")) all.push_back(row);
        // The rowid is part of the snapshot, so a full-text row that was deleted and put back
        // under another number would count as a change.
        for (auto& row : raw.rows("SELECT rowid, * FROM note_search ORDER BY rowid")) all.push_back(row);
        return all;
    };
    const auto before = snapshot();

    const std::string a = "a.md", c = "c.md";
    IndexedNote changed = note_with("a", "changed", 2);
    IndexedNote failing = note_with("c", "new", 3, {{"fine", "fine"}, {"boom", "boom"}});
    std::vector<IndexUpsert> upserts{{&a, &changed}, {&c, &failing}};
    std::vector<std::string> removed{"b.md"};
    auto applied = store->apply_batch(upserts, removed);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error(), "refused by test");
    EXPECT_EQ(snapshot(), before);

    // The connection is usable again afterwards.
    raw.exec("DROP TRIGGER refuse");
    // The same batch goes through once the trigger is gone. Had the failed one left its
    // transaction open, the other connection could not have dropped the trigger and a new
    // transaction could not begin here.
    EXPECT_TRUE(store->apply_batch(upserts, removed).has_value());
    EXPECT_THAT(raw.rows("SELECT path FROM notes ORDER BY path"), ElementsAre("a.md", "c.md"));
}

TEST(SearchStatement, ShortAndLongTermsBuildTheirStatements) {
    {
        // Both terms are under three characters, so the whole query uses LIKE and the limit
        // follows as the third parameter. "5%" becomes "%5!%%": the outer signs are wildcards, the
        // inner one is escaped text.
        std::vector<std::string> terms{"ab", "5%"};
        auto statement = build_search_statement(terms, 50);
        EXPECT_THAT(statement.texts, ElementsAre("%ab%", "%5!%%"));
        EXPECT_EQ(statement.limit, 50);
        EXPECT_EQ(statement.sql,
                  "SELECT note_search.path, note_search.title, note_search.body FROM note_search "
                  "LEFT JOIN notes ON notes.path = note_search.path                  WHERE "
                  "(note_search.title LIKE ?1 ESCAPE '!' OR note_search.body LIKE ?1 ESCAPE '!') AND "
                  "(note_search.title LIKE ?2 ESCAPE '!' OR note_search.body LIKE ?2 ESCAPE '!') "
                  "ORDER BY CASE WHEN note_search.title LIKE ?1 ESCAPE '!' OR note_search.title LIKE "
                  "?2 ESCAPE '!' THEN 0 ELSE 1 END, notes.modified_ms DESC, note_search.path LIMIT ?3");
    }
    {
        std::vector<std::string> terms{"ab", "search"};
        auto statement = build_search_statement(terms, 50000);
        EXPECT_THAT(statement.texts, ElementsAre("%ab%", "\"search\""));
        // A request for 50000 rows is cut to 10000. The LIKE texts are numbered before the
        // full-text query, so MATCH takes ?2 although it comes first in the statement.
        EXPECT_EQ(statement.limit, 10000);
        EXPECT_EQ(statement.sql,
                  "SELECT path, title, body FROM note_search WHERE note_search MATCH ?2 AND "
                  "(note_search.title LIKE ?1 ESCAPE '!' OR note_search.body LIKE ?1 ESCAPE '!')"
                  "                  ORDER BY bm25(note_search, 0.0, 8.0, 1.0) LIMIT ?3");
    }
    {
        // Length counts characters, not bytes; quotes are doubled; "!", "%", "_" escaped in order.
        std::vector<std::string> terms{"한국", "say \"hi\"", "a!_", "x"};
        // "한국" is six bytes but two characters and goes to LIKE, as "x" does. "a!_" has exactly
        // three characters and joins the full-text query, where it needs no escaping. The long
        // terms become one parameter joined by AND, placed after all the short ones.
        auto statement = build_search_statement(terms, 5);
        EXPECT_THAT(statement.texts, ElementsAre("%한국%", "%x%", "\"say \"\"hi\"\"\" AND \"a!_\""));
        EXPECT_EQ(statement.sql,
                  "SELECT path, title, body FROM note_search WHERE note_search MATCH ?3 AND "
                  "(note_search.title LIKE ?1 ESCAPE '!' OR note_search.body LIKE ?1 ESCAPE '!') AND "
                  "(note_search.title LIKE ?2 ESCAPE '!' OR note_search.body LIKE ?2 ESCAPE '!')"
                  "                  ORDER BY bm25(note_search, 0.0, 8.0, 1.0) LIMIT ?4");
        // The escape sign itself must be doubled first: "!%" becomes "!!%" and then "!!!%".
        // Escaping the percent sign first would give "!!%" and then double both signs to "!!!!%",
        // which no longer means the same text.
        std::vector<std::string> escapes{"!%", "_"};
        EXPECT_THAT(build_search_statement(escapes, 5).texts, ElementsAre("%!!!%%", "%!_%"));
    }
}

TEST(IndexStoreSearch, QueryOperatorsAndWildcardsAreLiteral) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    put(*store, {{"a.md", note_with("a", "alpha beta")},
                 {"g.md", note_with("g", "gamma delta")},
                 {"q.md", note_with("q", "he said \"quoted\" twice; 5% of 50 and a_b")},
                 {"n.md", note_with("n", "alpha OR gamma NEAR(x y) body:gamma gam*")}});
    struct Case {
        std::vector<std::string> terms;
        std::vector<std::string> expected;
    };
    // The empty results are telling as well. Read as operators, "alpha NOT beta" would find n.md,
    // which has alpha without beta. Read with a wildcard, "l_h" would match the "lph" in alpha.
    const std::vector<Case> cases = {
        {{"alpha OR gamma"}, {"n.md"}},    // not a boolean query
        {{"alpha NOT beta"}, {}},
        {{"gam*"}, {"n.md"}},              // not a prefix query
        {{"body:gamma"}, {"n.md"}},        // not a column filter
        {{"NEAR(x y)"}, {"n.md"}},
        {{"title:alpha"}, {}},
        {{"\"quoted\""}, {"q.md"}},        // quotes inside a term are text
        {{"5%"}, {"q.md"}},                // LIKE wildcards are text too
        {{"%"}, {"q.md"}},
        {{"_b"}, {"q.md"}},
        {{"a_"}, {"q.md"}},
        {{"l_h"}, {}},
    };
    for (const auto& c : cases) {
        auto paths = hit_paths(*store, c.terms);
        // Sorted because only the set of matching notes is of interest here; the order of hits has
        // its own test.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.expected) << c.terms.front();
    }
}

TEST(IndexStoreSearch, OrdersByRankOrByTitleAndTime) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    // The values set the ordering rules against each other. body.md has the long word twice and is
    // newer, yet the title match must win. xy.md has the oldest time but matches in its title, and
    // none.md is written before b-none.md, so sorting by path cannot be mistaken for insertion
    // order.
    put(*store, {{"body.md", note_with("body", "orchard orchard in the text", 300)},
                 {"title.md", note_with("orchard", "nothing here", 100)},
                 {"old.md", note_with("old", "an xy pair", 10)},
                 {"new.md", note_with("new", "an xy pair", 20)},
                 {"none.md", note_with("none", "an xy pair", std::nullopt)},
                 {"b-none.md", note_with("b-none", "an xy pair", std::nullopt)},
                 {"xy.md", note_with("xy", "no pair", 1)}});
    // Long terms: the title weighs more than the body.
    EXPECT_THAT(hit_paths(*store, {"orchard"}), ElementsAre("title.md", "body.md"));
    // Short terms: title matches, then newest, notes without a time last, then by path.
    EXPECT_THAT(hit_paths(*store, {"xy"}),
                ElementsAre("xy.md", "new.md", "old.md", "b-none.md", "none.md"));
    // The limit applies after sorting: of the five matches the first two in order remain, not the
    // first two found.
    EXPECT_THAT(hit_paths(*store, {"xy"}, 2), ElementsAre("xy.md", "new.md"));
    // Mixed: the long term in full text, the short one with LIKE.
    EXPECT_THAT(hit_paths(*store, {"xy", "pair"}),
                testing::UnorderedElementsAre("old.md", "new.md", "none.md", "b-none.md", "xy.md"));
    EXPECT_THAT(hit_paths(*store, {"zzz"}), ElementsAre());
    // Without terms there is nothing to look for, and the answer is an empty list, not every note.
    EXPECT_THAT(hit_paths(*store, {}), ElementsAre());
}

TEST(IndexStoreSearch, HitsAreBuiltFromTheStoredNfcTitleAndBody) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    // Both titles are written with a plain e followed by a combining accent. The store keeps them
    // in composed form, so the second search below, typed with the composed letter, can find its
    // note.
    put(*store, {{"k.md", note_with("Cafe\xcc\x81 노트", "첫 줄\n두 번째 **한국어** 줄")},
                 {"t.md", note_with("Cafe\xcc\x81 제목", "본문")}});
    auto hits = store->search(std::vector<std::string>{"한국어"}, 10);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].path, "k.md");
    // The snippet is the matching second line alone, with the Markdown asterisks left out.
    EXPECT_EQ((*hits)[0].snippet, "두 번째 한국어 줄");
    // Found in the title only: the snippet is the title as stored, in NFC.
    hits = store->search(std::vector<std::string>{"caf\xc3\xa9 제"}, 10);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].snippet, "Caf\xc3\xa9 제목");
}

// Notes of a small vault in Korean and English whose ranks never tie: every title has the same
// length and every text its own.
class RowSearch : public ::testing::Test {
protected:
    // Each word has four characters and the number adds four digits, so a title has eight. This
    // holds for note numbers up to 9999; a longer number would make titles of different lengths.
    static constexpr const char* kTitleWords[] = {"회의기록", "meet", "노트정리", "plan", "Note", "서재목록"};
    // The words include the same letter composed and decomposed, the same word in two cases, words
    // contained in others, and texts with LIKE wildcards, so that the two ways of searching have
    // room to disagree.
    static constexpr const char* kWords[] = {"회의", "기록", "meeting", "note", "서재", "project", "검토", "Meeting",
                                             "회의록", "아이디어", "a_b", "50%", "e\xcc\x81", "\xc3\xa9", "ide", "io"};

    // Note `i` in version `v`.
    std::pair<std::string, IndexedNote> note(int i, int v) {
        // The random sequence depends on the note and version numbers alone, so the same pair
        // always gives the same note. The title is drawn from it too, so another version of a note
        // can have another title and thereby another path.
        std::uint64_t seed = static_cast<std::uint64_t>(i) * 7919 + static_cast<std::uint64_t>(v) * 104729;
        auto next = [&] {
            // The unsigned multiplication may wrap, which is well defined. The shift drops the low
            // bits, which repeat after short periods in a generator of this kind and would spoil
            // the small remainders taken below.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<std::size_t>(seed >> 33);
        };
        std::string title = fmt::format("{}{:04}", kTitleWords[next() % 6], i);
        std::string body;
        for (std::size_t w = 0, n = 5 + next() % 30; w < n; ++w) {
            body += kWords[next() % std::size(kWords)];
            body += next() % 7 == 0 ? "\n" : " ";
        }
        if (i % 37 == 0) body += "희귀한단어 ";
        if (i % 53 == 0) body += "드문말 70044 ";
        // Its own length in characters: the row's size in tokens is its own.
        std::size_t chars = 0;
        // Counts every byte that is not a UTF-8 continuation byte (10 in its top two bits), which
        // gives one per character.
        for (unsigned char c : body) chars += (c & 0xC0) != 0x80;
        // Pads the body to 1000 + i characters as built: note 7 with 200 characters gets 807 dots.
        // The subtraction must not go below zero. At most 34 words of up to 8 characters with
        // their separator and the two rare texts come to 288.
        body += std::string(1000 + static_cast<std::size_t>(i) - chars, '.');
        std::optional<std::int64_t> modified;
        // Every eleventh note has no time and the others share 50 values, so the order for short
        // terms also has to be settled by missing times and by path.
        if (i % 11 != 0) modified = static_cast<std::int64_t>(next() % 50);  // times repeat
        return {fmt::format("d{}/{}.md", i % 4, title), note_with(title, body, modified)};
    }

    static std::vector<std::vector<std::string>> queries() {
        return {{"회의"},       {"회"},         {"me"},        {"a"},     {"ME", "회의"}, {"io"},   {"%"},
                {"_"},          {"é"},          {"ing"},       {"meeting"}, {"회의록"},   {"note"}, {"\"회의 기록\""},
                {"meeting", "회의"}, {"meeting", "project"}, {"회의 기록", "io"}, {"a_b"}, {"50%"}, {"e\xcc\x81t"},
                {"zzz"},        {"zz"},         {"plan0"},     {"meet", "me"},
                // Terms that only a few rows can hold, by their text or their title.
                {"희귀한단어"}, {"희귀한단어", "io"}, {"\"드문말 70044\""}, {"말 7004"}, {"0012"}, {"재목록0"},
                {"서재목록0001"}, {"70044"}, {"없는한국어"}};
    }

    void expect_same_answers(SqliteIndex& store, const char* when) {
        // The rows must already be in memory, so that the first comparison tests the rows as the
        // batches left them and not a new reading of the table.
        ASSERT_TRUE(store.search_rows().has_value()) << when;
        for (const auto& terms : queries()) {
            // A limit of 3 cuts inside the ranking, where a wrong order shows at once. 100000 lies
            // above the statement's cap of 10000, so both ways must treat too large a limit alike.
            for (std::size_t limit : {std::size_t{50}, std::size_t{3}, std::size_t{100000}}) {
                auto from_rows = store.search_from_rows(terms, limit);
                auto by_statement = store.search_by_statement(terms, limit);
                ASSERT_TRUE(from_rows.has_value()) << from_rows.error();
                ASSERT_TRUE(by_statement.has_value()) << by_statement.error();
                // Whole hits are compared in order, so a difference in path, snippet, highlights
                // or ranking is enough to fail.
                EXPECT_EQ(*from_rows, *by_statement) << when << ": " << terms.front() << " limit " << limit;
            }
        }
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's database. The
    // stores are local to the test bodies and are therefore destroyed before this folder object.
    TempDir dir;
};

TEST_F(RowSearch, TheRowsInMemoryAnswerAsTheStatementDoesAfterEveryBatchAndAReopening) {
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->load().has_value());  // reads the (empty) rows
    std::vector<std::pair<std::string, IndexedNote>> first;
    for (int i = 0; i < 300; ++i) first.push_back(note(i, 0));
    put(*store, first);
    expect_same_answers(*store, "first batch");

    std::vector<std::pair<std::string, IndexedNote>> changed;
    std::vector<std::string> removed;
    // The batch mixes 43 changed notes, 40 new ones and 23 removals. Some numbers, such as 42, are
    // both changed and removed. No list of expected hits is needed, because the statement reads
    // the tables and serves as the reference.
    for (int i = 0; i < 300; i += 7) changed.push_back(note(i, 1));
    for (int i = 300; i < 340; ++i) changed.push_back(note(i, 0));
    for (int i = 3; i < 300; i += 13) removed.push_back(first[static_cast<std::size_t>(i)].first);
    changed.push_back(note(5, 2));  // the same note twice in one batch
    changed.push_back(note(5, 3));
    put(*store, changed, removed);
    expect_same_answers(*store, "second batch");

    // Read back from the database by a new store.
    store.reset();
    auto reopened = open_fresh(dir);
    ASSERT_TRUE(reopened);
    ASSERT_TRUE(reopened->load().has_value());
    // This compares the number of rows in memory with the table's own count, turned into text
    // because RawDb returns strings.
    EXPECT_EQ(std::to_string(reopened->search_rows()->size()),
              RawDb(reopened->db_path()).rows("SELECT count(*) FROM note_search").at(0));
    expect_same_answers(*reopened, "reopened");
}

TEST_F(RowSearch, RowsReadAndMatchedInSeveralPartsSideBySide) {
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    std::vector<std::pair<std::string, IndexedNote>> notes;
    // The count is 67 × 64 + 12, so the last stretch of rows is not a whole 64. The notes are
    // written before the first load(), so the rows come from reading the table and not from
    // following a batch.
    for (int i = 0; i < 4300; ++i) notes.push_back(note(i, 0));  // more rows than one part takes
    put(*store, notes);
    ASSERT_TRUE(store->load().has_value());  // read by parts of whole 64s of rows
    EXPECT_EQ(store->search_rows()->size(), 4300u);
    for (const auto& terms : std::vector<std::vector<std::string>>{
             {"meeting"}, {"회의록"}, {"희귀한단어"}, {"meeting", "project"}, {"note", "회"}, {"회의"}}) {
        auto from_rows = store->search_from_rows(terms, 200);
        auto by_statement = store->search_by_statement(terms, 200);
        ASSERT_TRUE(from_rows.has_value()) << from_rows.error();
        ASSERT_TRUE(by_statement.has_value()) << by_statement.error();
        EXPECT_EQ(*from_rows, *by_statement) << terms.front();
    }
}

TEST_F(RowSearch, AStoreWhoseBatchFailedReadsItsRowsAgainBeforeItSearches) {
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->load().has_value());
    std::vector<std::pair<std::string, IndexedNote>> notes;
    for (int i = 0; i < 50; ++i) notes.push_back(note(i, 0));
    put(*store, notes);
    // A batch that fails half way: the rows it had changed in memory are given up.
    RawDb(store->db_path()).exec("CREATE TRIGGER fail BEFORE INSERT ON links BEGIN SELECT RAISE(ABORT, 'no'); END");
    auto bad = note(60, 0);
    // Generated notes have no links, and the trigger fires only on a link, so one is added to make
    // the batch fail.
    bad.second.links = {IndexedLink{"x", "x"}};
    std::vector<IndexUpsert> upserts{{&bad.first, &bad.second}};
    ASSERT_FALSE(store->apply_batch(upserts, {}).has_value());
    EXPECT_FALSE(store->search_rows().has_value());
    RawDb(store->db_path()).exec("DROP TRIGGER fail");
    // No load() comes in between: the search itself has to notice that the rows were given up and
    // read them again. The 50 rows found afterwards do not include the note whose batch failed.
    auto found = store->search_from_rows(std::vector<std::string>{"회의"}, 100);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_TRUE(store->search_rows().has_value());
    EXPECT_EQ(store->search_rows()->size(), 50u);
    expect_same_answers(*store, "read again");
}

TEST_F(RowSearch, ARowWrittenBehindTheStoresBackIsReadIntoTheRowsBeforeTheNextSearch) {
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->load().has_value());
    put(*store, {{"a.md", note_with("a", "quokka one")}});
    std::size_t expected = 1;
    // The first row lies below the existing rowids and the second takes a number chosen by SQLite,
    // so reading on from the last known row would not be enough. Neither has an entry in notes,
    // and both must still be found.
    for (const char* sql : {"INSERT INTO note_search (rowid, path, title, body) VALUES (-5, 'low.md', 'low', 'quokka')",
                            "INSERT INTO note_search (path, title, body) VALUES ('high.md', 'high', 'quokka')"}) {
        RawDb(store->db_path()).exec(sql);
        ++expected;
        // The long term goes through the full-text index and the two-letter one through the rows
        // in memory. Both must count the new row, so the hits go from 2 after the first insert to
        // 3 after the second.
        for (const char* term : {"quokka", "qu"}) {
            auto hits = store->search_from_rows(std::vector<std::string>{term}, 50);
            ASSERT_TRUE(hits.has_value()) << hits.error();
            EXPECT_EQ(hits->size(), expected) << sql << ": " << term;
        }
    }
    expect_same_answers(*store, "read again");
}

// After each kind of change the store is as one built afresh from the same notes: its tables, and
// its searches from the rows in memory and by the statement. Then another connection writes,
// and this store's next batch and search see it.
TEST_F(RowSearch, AfterEachChangeTheStoreIsAsAFreshBuild) {
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->load().has_value());
    // The model of what the store should hold. Each change is made here and in the store, and a
    // fresh build from this map then gives the expected tables and hits.
    std::map<std::string, IndexedNote> vault;
    auto version = [&](int i, int v) {
        auto made = note(i, v);
        made.second.links = {IndexedLink{fmt::format("target {}", v), fmt::format("key {}", i % 5)},
                             IndexedLink{"other", "other"}};
        return made;
    };
    // Version 0's path serves as the note's lasting identity. Taking the path from a later version
    // could add a second note instead of editing this one, since its title may differ.
    auto path_of = [&](int i) { return note(i, 0).first; };
    // The arguments are taken by value because the rename passes a record copied out of vault,
    // whose entry is erased first. Upserts are applied in order, so the last entry for a repeated
    // path stays, as it does in the store.
    auto write = [&](SqliteIndex& on, std::vector<std::pair<std::string, IndexedNote>> upserts,
                     std::vector<std::string> removed = {}) {
        for (const auto& path : removed) vault.erase(path);
        for (const auto& [path, record] : upserts) vault.insert_or_assign(path, record);
        put(on, upserts, removed);
    };
    auto expect_as_fresh = [&](SqliteIndex& on, const std::string& when) {
        TempDir fresh_dir;
        auto fresh = open_fresh(fresh_dir);
        ASSERT_TRUE(fresh);
        put(*fresh, {vault.begin(), vault.end()});
        RawDb mine(on.db_path()), theirs(fresh->db_path());
        // Each query sorts by content and leaves out the full-text rowids, which depend on the
        // history of writes and so differ between this store and the fresh one.
        for (const char* sql : {"SELECT path, title, body FROM note_search ORDER BY path, body",
                                "SELECT * FROM notes ORDER BY path", "SELECT * FROM links ORDER BY source, ord"}) {
            EXPECT_EQ(mine.rows(sql), theirs.rows(sql)) << when << ": " << sql;
        }
        // Every hit; in the same order only where the ranks differ (they tie on rowids, which
        // differ from the fresh build's).
        auto all_hits = [](std::expected<std::vector<SearchHit>, std::string> hits) {
            EXPECT_TRUE(hits.has_value()) << (hits ? "" : hits.error());
            std::vector<SearchHit> sorted = hits.value_or(std::vector<SearchHit>{});
            std::sort(sorted.begin(), sorted.end(), [](const SearchHit& a, const SearchHit& b) {
                return std::tie(a.path, a.snippet, a.highlights) < std::tie(b.path, b.snippet, b.highlights);
            });
            return hit_list(sorted);
        };
        for (const auto& terms : queries()) {
            // The fresh store is searched by statement only, so its answer owes nothing to rows
            // kept in memory. Both ways of searching the tested store are then held against it.
            const std::string expected = all_hits(fresh->search_by_statement(terms, 100000));
            EXPECT_EQ(all_hits(on.search_from_rows(terms, 100000)), expected) << when << ": " << terms.front();
            EXPECT_EQ(all_hits(on.search_by_statement(terms, 100000)), expected) << when << ": " << terms.front();
        }
        // This adds the check of the order, possible here because both answers come from one
        // database with the same rowids. It has to follow the searches above, which bring back
        // rows that were given up, since it requires them to be present.
        expect_same_answers(on, when.c_str());
    };

    std::vector<std::pair<std::string, IndexedNote>> first;
    for (int i = 0; i < 60; ++i) first.push_back(version(i, 0));
    write(*store, first);
    expect_as_fresh(*store, "first batch");

    write(*store, {{path_of(5), version(5, 1).second}});
    expect_as_fresh(*store, "edited");
    // A rename is one batch: the unchanged record under a new path and the removal of the old
    // path.
    write(*store, {{"moved/" + path_of(8), vault.at(path_of(8))}}, {path_of(8)});
    expect_as_fresh(*store, "renamed");
    write(*store, {}, {path_of(12)});
    expect_as_fresh(*store, "deleted");
    write(*store, {version(70, 0)});
    expect_as_fresh(*store, "added");
    write(*store, {{path_of(14), version(14, 1).second}, {path_of(14), version(14, 2).second}});
    expect_as_fresh(*store, "edited twice in one batch");

    // Another connection to the same database writes; this store writes next, before any search.
    auto other = open_fresh(dir);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->load().has_value());
    // The other connection edits, adds and removes while this store still holds rows from before.
    // The store's next batch touches note 20 as well, so it must not go on from those outdated
    // rows as if they were current.
    write(*other, {{path_of(20), version(20, 1).second}, version(71, 0)}, {path_of(21)});
    write(*store, {{path_of(20), version(20, 2).second}, {path_of(22), version(22, 1).second}});
    expect_as_fresh(*store, "written by another connection, then here");
    // The change must be noticed in both directions: the other connection's rows are outdated too,
    // since the first store wrote after it.
    expect_as_fresh(*other, "as the other connection sees it");
    // This time this store searches first.
    write(*other, {{path_of(23), version(23, 1).second}}, {version(71, 0).first});
    // Here the search comes first and has to drop and reread the rows itself; the following batch
    // then continues from the newly read ones.
    expect_as_fresh(*store, "written by another connection");
    write(*store, {{path_of(23), version(23, 2).second}});
    expect_as_fresh(*store, "then written here");
}

TEST(IndexStoreBodyPrefixes, PrefixOfPathAndOfBody) {
    TempDir dir;
    auto store = open_fresh(dir);
    ASSERT_TRUE(store);
    put(*store, {{"a/x.md", note_with("x", "한국어 본문")}, {"a/y.md", note_with("y", "ab")},
                 {"b/z.md", note_with("z", "zzz")}});
    // The length counts characters: three of them from "한국어 본문" are nine bytes and end on a whole
    // letter. "ab" is shorter than that and comes back whole, and the note under b/ is left out.
    auto rows = store->body_prefixes("a/", 3);
    ASSERT_TRUE(rows.has_value());
    std::sort(rows->begin(), rows->end());
    EXPECT_THAT(*rows, ElementsAre(Pair("a/x.md", "한국어"), Pair("a/y.md", "ab")));
}

}  // namespace
}  // namespace mf
