/*
 * Stores notes, their links and a trigram full-text table in SQLite, and answers searches over
 * them. Opening goes through connect and migrate, which bring the schema up to date before a
 * SqliteIndex exists. load and apply_batch use the main connection; searches fan out over
 * read-only connections. Rows kept in memory (rows_) speed up searching and deleting, and are
 * trusted only while rows_version_ equals the main connection's data_version. Whenever they are
 * missing or in doubt they are dropped and marked stale, and the work falls back to plain SQL.
 */
#include "core/index/sqlite_index.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "core/base/name_key.h"
#include "core/base/sha256.h"
#include "core/index/grams.h"
#include "core/platform/fs.h"

namespace mf {

// IF NOT EXISTS lets the script run over a partly made database and add just what is absent. The
// trigram tokenizer indexes runs of three characters, so MATCH cannot find shorter terms; those go
// through LIKE or the grams in memory. The column order path, title, body fixes the weights given
// to bm25 and the column numbers in match_counts. schema_state counts the four named objects made
// here, so a new table or index must be added there too.
const char* const kIndexSchemaScript =
    "\nCREATE TABLE IF NOT EXISTS notes (\n"
    "    path        TEXT PRIMARY KEY,\n"
    "    len         INTEGER NOT NULL,\n"
    "    modified_ms INTEGER,\n"
    "    eol         TEXT,\n"
    "    search_title TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS links (\n"
    "    source   TEXT NOT NULL,\n"
    "    ord      INTEGER NOT NULL,\n"
    "    target   TEXT NOT NULL,\n"
    "    name_key TEXT NOT NULL,\n"
    "    PRIMARY KEY (source, ord)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS links_name_key ON links (name_key);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS note_search USING fts5(path UNINDEXED, title, body, "
    "tokenize='trigram');\n";

// Dropping links takes its index links_name_key along, and dropping the virtual table takes the
// FTS5 tables behind it, so three statements clear everything the schema script makes.
const char* const kIndexDropScript =
    "DROP TABLE IF EXISTS note_search; DROP TABLE IF EXISTS links; DROP TABLE IF EXISTS notes;";

namespace {

// NOMUTEX leaves out SQLite's lock around a connection, so a connection may be used by one thread
// at a time. That is why on_readers hands each part a reader of its own and why the main
// connection stays with the calling thread.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX;
// Pins the combination: 0x2 (read and write) + 0x4 (create) + 0x40 (URI) + 0x8000 (no mutex) =
// 0x8046.
static_assert(kOpenFlags == 0x8046);
// How long SQLite itself waits inside one call for a lock. It is set on the main connection and on
// the readers, and is separate from busy_wait_, which bounds the retry loops around whole loads
// and batches.
constexpr int kBusyTimeoutMs = 2000;
// Upper bound on hits, whatever the caller asks for: a limit of 50 stays 50, one of 20000 becomes
// 10000. The statement and both searches over the rows in memory apply it alike, so that they
// return the same number of hits.
constexpr std::size_t kSearchHitCap = 10000;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Copies the message, because SQLite reuses its buffer at the next call on the connection. Take it
// before a rollback or a close.
std::string db_error(sqlite3* conn) { return sqlite3_errmsg(conn); }

// Another connection holds the database (SQLITE_BUSY), or a table of it (SQLITE_LOCKED).
bool is_busy_code(int code) {
    // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517 = 0x205,
    // and 0x205 & 0xff = 5 = SQLITE_BUSY.
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}
// Looks at the connection's most recent error, so it has to be asked before any further call on
// the connection, a ROLLBACK included, replaces that error.
bool is_busy(sqlite3* conn) { return is_busy_code(sqlite3_extended_errcode(conn)); }

// Between two tries of what another connection kept busy. SQLite does not call its own busy
// handler where waiting could deadlock (a read transaction that wants to write), so the tries
// pause here.
constexpr std::chrono::milliseconds kBusyRetryPause{50};

std::string_view column_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// Reads the type from the current row, so it must be called before the next step or reset. A blob
// in the eol column gives, in load_once, "Invalid column type Blob at index: 3, name: eol".
std::string column_type_error(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_column_name(stmt, index);
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       column_type_name(sqlite3_column_type(stmt, index)), index, name ? name : "");
}

// The text is fetched before its size, since fetching may convert the value and the byte count
// then belongs to the converted text. Using that count rather than a terminator keeps zero bytes
// inside the text. SQL NULL becomes an empty string.
std::string column_text(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))
                : std::string();
}

// A row's size in tokens (all columns) from its record in the full-text table's sizes.
std::optional<std::uint32_t> docsize_tokens(sqlite3_stmt* stmt, int index) {
    // One SQLite varint per column, as FTS5 writes a row's size.
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, index));
    // Sums the varints of the record. Seven bits come from each byte while its high bit is set,
    // and a ninth byte gives all eight. For the bytes 00 02 81 00 the values are 0, 2 and (1 << 7)
    // | 0 = 128, so the row has 130 tokens. An empty record gives 0; one that ends inside a
    // varint, or a total beyond 32 bits, gives nullopt.
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
    std::uint64_t total = 0;
    for (std::size_t at = 0; at < n;) {
        std::uint64_t value = 0;
        std::size_t i = 0;
        for (; i < 9 && at + i < n; ++i) {
            const unsigned char byte = p[at + i];
            if (i == 8) {
                value = (value << 8) | byte;
                break;
            }
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80)) break;
        }
        // The inner loop ran out of bytes before one without the high bit, so the last varint has
        // no end. A finished varint leaves i on its last byte, which is why the next one starts at
        // i + 1.
        if (at + i >= n) return std::nullopt;  // cut short
        at += i + 1;
        total += value;
    }
    if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

// Finalizes a statement that is not kept in the cache.
struct StatementOwner {
    // Finalizing null does nothing, so a prepare that failed needs no special case.
    sqlite3_stmt* stmt = nullptr;
    ~StatementOwner() { sqlite3_finalize(stmt); }
};

// Resets a cached statement when its use ends, so that no read stays open on the table.
struct StatementReset {
    // Clearing the bindings is a separate step because a reset alone keeps them for the next use.
    // In a statement such as `return std::unexpected(db_error(conn_))` the message is built before
    // this destructor runs, so the reset does not disturb it.
    sqlite3_stmt* stmt;
    ~StatementReset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass temporaries and views
// whose storage ends before the statement is stepped.
bool bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}

// Runs a statement that returns no rows; true when it finished.
bool step_done(sqlite3_stmt* stmt) { return sqlite3_step(stmt) == SQLITE_DONE; }

// Runs several statements separated by semicolons and stops at the first that fails, which the
// schema scripts rely on. SQLite allocates the message, so it is copied and then released with
// sqlite3_free.
std::expected<void, std::string> exec(sqlite3* conn, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(conn, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : db_error(conn);
        sqlite3_free(message);
        return std::unexpected(std::move(text));
    }
    return {};
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). "회의" is six bytes with two
// lead bytes, so it counts 2; "a b" counts 3.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string os_error_text(const std::filesystem::path& path, const std::error_code& error) {
    return fmt::format("{}: {}", path.string(), error.message());
}

// The folder and its missing parents.
FsStatus make_folders(Fs& fs, const std::filesystem::path& folder) {
    // Makes each prefix in turn: for "/a/b" the root is skipped, then "/a" and "/a/b" are made. A
    // prefix that exists already is fine; any other error ends the walk and is returned. The empty
    // part that a trailing slash leaves is skipped.
    std::filesystem::path partial;
    for (const auto& part : folder.lexically_normal()) {
        partial /= part;
        if (part == "/" || part.empty()) continue;
        if (auto made = fs.mkdir(partial.string(), 0777); !made && made.error() != std::errc::file_exists) {
            return made;
        }
    }
    // A plain file at the path also answers "file exists" above, so only this look tells whether
    // the result is a folder.
    auto stat = fs.stat(folder.string());
    if (!stat) return std::unexpected(stat.error());
    if (stat->type != FileType::Directory) return std::unexpected(errno_code(ENOTDIR));
    return {};
}

}  // namespace

std::string display_index_error(const IndexError& error) {
    switch (error.kind) {
        case IndexError::Kind::File: return fmt::format("색인 파일: {}", error.text);
        case IndexError::Kind::Db: return fmt::format("색인 DB: {}", error.text);
    }
    return error.text;
}

// The inverse of line_ending_text, which apply_batch uses to write the column. An unknown text
// yields nullopt, so load_once leaves the note without a line ending instead of failing the whole
// load.
std::optional<LineEnding> eol_from_store_text(std::string_view text) {
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf, LineEnding::Cr}) {
        if (text == line_ending_text(eol)) return eol;
    }
    return std::nullopt;
}

namespace {

// Each long term in double quotes (a double quote inside doubled), joined with " AND ".
std::string match_expression(std::span<const std::string_view> long_terms) {
    // Inside quotes FTS5 reads operators such as OR, NEAR or * as plain characters. The terms abc
    // and say "hi" become "abc" AND "say ""hi""". An empty list would give an empty expression,
    // which FTS5 does not match on, so callers pass at least one term.
    std::string match;
    for (std::string_view term : long_terms) {
        if (!match.empty()) match += " AND ";
        match += '"';
        for (char c : term) {
            if (c == '"') match += '"';
            match += c;
        }
        match += '"';
    }
    return match;
}

// Three code points is the least that makes a trigram. build_search_statement and search_from_rows
// both decide by this test, and they must agree for their results to be the same.
bool is_long_term(std::string_view term) { return scalar_count(term) >= 3; }

}  // namespace

// The text at texts[i] belongs to parameter ?i+1, and the limit takes the number after the last
// text. For the terms ab and 회의록 the texts are %ab% and "회의록" in quotes, so the SQL has LIKE ?1,
// MATCH ?2 and LIMIT ?3. At least one term is needed: without any, the WHERE clause would be
// empty.
SearchStatement build_search_statement(std::span<const std::string> terms, std::size_t limit) {
    SearchStatement out;
    out.limit = static_cast<std::int64_t>(std::min(limit, kSearchHitCap));

    std::vector<std::string> conditions;
    std::vector<std::string> title_tests;
    std::vector<std::string_view> long_terms;
    for (const auto& term : terms) {
        if (is_long_term(term)) {
            long_terms.push_back(term);
            continue;
        }
        // '!' is the escape character of the LIKE conditions, so a literal '!', '%' or '_' gets
        // one in front. The term 5% becomes the pattern %5!%%, where the middle percent sign is
        // plain text.
        std::string escaped;
        for (char c : term) {
            if (c == '!' || c == '%' || c == '_') escaped += '!';
            escaped += c;
        }
        out.texts.push_back(fmt::format("%{}%", escaped));
        const std::size_t n = out.texts.size();
        // The numbered parameter is used twice, so one bound text serves both the title and the
        // body. The title test is kept apart as well, because the ordering below needs it without
        // the body.
        conditions.push_back(fmt::format(
            "(note_search.title LIKE ?{0} ESCAPE '!' OR note_search.body LIKE ?{0} ESCAPE '!')", n));
        title_tests.push_back(fmt::format("note_search.title LIKE ?{} ESCAPE '!'", n));
    }

    if (!long_terms.empty()) {
        out.texts.push_back(match_expression(long_terms));
        const std::size_t m = out.texts.size();
        std::string short_part;
        if (!conditions.empty()) short_part = fmt::format(" AND {}", fmt::join(conditions, " AND "));
        // The weights are 0 for the path, 8 for the title and 1 for the body. bm25 gives lower
        // values to better rows, hence the ascending order. Bm25::rank and match_counts repeat
        // this formula over the rows in memory, so a change of weights must be made in both
        // places.
        out.sql = fmt::format(
            "SELECT path, title, body FROM note_search WHERE note_search MATCH ?{}{}"
            "                  ORDER BY bm25(note_search, 0.0, 8.0, 1.0) LIMIT ?{}",
            m, short_part, m + 1);
    } else {
        // The LEFT JOIN keeps a search row that has no notes row. Its time is NULL, which SQLite
        // sorts below every number and so last under DESC. One short term in the title is enough
        // for the first group, since the title tests are joined with OR. The comparison in
        // search_short follows this same order.
        out.sql = fmt::format(
            "SELECT note_search.path, note_search.title, note_search.body FROM note_search LEFT "
            "JOIN notes ON notes.path = note_search.path                  WHERE {} ORDER BY CASE "
            "WHEN {} THEN 0 ELSE 1 END, notes.modified_ms DESC, note_search.path LIMIT ?{}",
            fmt::join(conditions, " AND "), fmt::join(title_tests, " OR "), out.texts.size() + 1);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

SqliteIndex::SqliteIndex(sqlite3* conn, std::filesystem::path path, std::chrono::milliseconds busy_wait)
    : conn_(conn), path_(std::move(path)), busy_wait_(busy_wait) {}

// Statements are finalized before their connection closes; otherwise sqlite3_close_v2 would keep
// the connection alive until they were gone. The readers need no such step, because their
// statements are held by StatementOwner and end with each call.
SqliteIndex::~SqliteIndex() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(conn_);
    for (sqlite3* reader : readers_) sqlite3_close_v2(reader);
}

std::string SqliteIndex::describe() const {
    return fmt::format("SqliteIndex {{ conn: Connection {{ path: \"{}\" }} }}", path_.string());
}

// The SQL text is the key, so two uses of the same text share one statement and must not overlap.
// The map keeps ownership until the destructor, which means callers reset the statement but never
// finalize it, and the pointers apply_batch collects stay valid through the batch. A statement
// that fails to prepare is not kept, so the next call tries it again.
std::expected<sqlite3_stmt*, std::string> SqliteIndex::cached(const char* sql) {
    if (auto found = statements_.find(std::string_view(sql)); found != statements_.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(conn_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(db_error(conn_));
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> SqliteIndex::load() {
    // Another connection's commit can keep readers out for longer than the busy timeout.
    const auto deadline = std::chrono::steady_clock::now() + busy_wait_;
    // At least one attempt is made, even with a wait of zero. Errors other than a busy or locked
    // database are returned at once.
    while (true) {
        // Taken before the notes are read, so that read_search_rows can compare it with the
        // version afterwards and notice a commit made by another connection in between.
        auto version = data_version();
        auto loaded = load_once();
        // The search rows are an extra: if they cannot be read, the load still succeeds and
        // searches use the statement.
        if (loaded) read_search_rows(&*loaded, version ? std::optional(*version) : std::nullopt);
        if (loaded || !is_busy(conn_) || std::chrono::steady_clock::now() >= deadline) return loaded;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

// Reads the notes first and then attaches the links to them. Column types are checked because
// SQLite lets a column hold values of other types, and a wrong one fails the load. Bodies are not
// read back; they stay in the full-text table.
std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> SqliteIndex::load_once() {
    std::vector<std::pair<std::string, IndexedNote>> notes;
    std::unordered_map<std::string, std::size_t> position;
    {
        auto stmt = cached("SELECT path, len, modified_ms, eol, search_title FROM notes");
        if (!stmt) return std::unexpected(stmt.error());
        StatementReset reset{*stmt};
        int rc;
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
            if (sqlite3_column_type(*stmt, 0) != SQLITE_TEXT) return std::unexpected(column_type_error(*stmt, 0));
            if (sqlite3_column_type(*stmt, 1) != SQLITE_INTEGER) return std::unexpected(column_type_error(*stmt, 1));
            const int modified_type = sqlite3_column_type(*stmt, 2);
            if (modified_type != SQLITE_INTEGER && modified_type != SQLITE_NULL) {
                return std::unexpected(column_type_error(*stmt, 2));
            }
            const int eol_type = sqlite3_column_type(*stmt, 3);
            if (eol_type != SQLITE_TEXT && eol_type != SQLITE_NULL) return std::unexpected(column_type_error(*stmt, 3));
            if (sqlite3_column_type(*stmt, 4) != SQLITE_TEXT) return std::unexpected(column_type_error(*stmt, 4));

            IndexedNote note;
            const std::int64_t len = sqlite3_column_int64(*stmt, 1);
            // The length is unsigned in memory, so a negative stored value becomes 0 instead of a
            // huge number.
            note.len = len < 0 ? 0 : static_cast<std::uint64_t>(len);
            if (modified_type == SQLITE_INTEGER) note.modified_ms = sqlite3_column_int64(*stmt, 2);
            if (eol_type == SQLITE_TEXT) note.eol = eol_from_store_text(column_text(*stmt, 3));
            note.search_title = column_text(*stmt, 4);
            std::string path = column_text(*stmt, 0);
            // Records the index the note is about to get, so it has to come before the push and
            // before the path is moved away. An index is kept rather than a pointer because the
            // vector moves its elements as it grows.
            position.emplace(path, notes.size());
            notes.emplace_back(std::move(path), std::move(note));
        }
        if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
    }
    {
        // The order by source makes the grouping below work, and the order by ord gives each note
        // its links in the order apply_batch numbered them.
        auto stmt = cached("SELECT source, target, name_key FROM links ORDER BY source, ord");
        if (!stmt) return std::unexpected(stmt.error());
        StatementReset reset{*stmt};
        // Rows come grouped by source: the note is looked up once per group.
        std::string source;
        IndexedNote* note = nullptr;
        int rc;
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
            for (int i = 0; i < 3; ++i) {
                if (sqlite3_column_type(*stmt, i) != SQLITE_TEXT) return std::unexpected(column_type_error(*stmt, i));
            }
            const std::string_view row_source(reinterpret_cast<const char*>(sqlite3_column_text(*stmt, 0)),
                                              static_cast<std::size_t>(sqlite3_column_bytes(*stmt, 0)));
            // row_source points into SQLite's memory, which the next step may overwrite, so the
            // current source is kept as a copy. Links whose source has no note are skipped; since
            // note stays null for them, each such row is looked up again.
            if (note == nullptr || row_source != source) {
                source.assign(row_source);
                auto found = position.find(source);
                note = found == position.end() ? nullptr : &notes[found->second].second;
                if (note == nullptr) continue;
            }
            note->links.push_back(IndexedLink{column_text(*stmt, 1), column_text(*stmt, 2)});
        }
        if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
    }
    return notes;
}

// Writes the batch in one transaction: removed paths first, then the upserts, so a path in both
// lists ends up present. The lambda returns on the first error with the transaction still open;
// the loop at the end rolls back and decides whether to start over.
std::expected<void, std::string> SqliteIndex::apply_batch(std::span<const IndexUpsert> upserts,
                                                          std::span<const std::string> removed) {
    auto run = [&]() -> std::expected<void, std::string> {
        if (auto begun = exec(conn_, "BEGIN DEFERRED"); !begun) return begun;

        sqlite3_stmt* statements[6];
        // The order of these texts must match the names in the structured binding below, which is
        // all that ties a statement to its use.
        const char* const sql[6] = {
            "DELETE FROM links WHERE source = ?1",
            "DELETE FROM notes WHERE path = ?1",
            "DELETE FROM note_search WHERE rowid = ?1",
            "INSERT OR REPLACE INTO notes (path, len, modified_ms, eol, search_title) VALUES (?1, "
            "?2, ?3, ?4, ?5)",
            "INSERT INTO note_search (path, title, body) VALUES (?1, ?2, ?3)",
            "INSERT INTO links (source, ord, target, name_key) VALUES (?1, ?2, ?3, ?4)",
        };
        for (int i = 0; i < 6; ++i) {
            auto stmt = cached(sql[i]);
            if (!stmt) return std::unexpected(stmt.error());
            statements[i] = *stmt;
        }
        auto [delete_links, delete_note, delete_search, upsert_note, insert_search, insert_link] =
            statements;

        // Inside the transaction: the version of what it reads and writes.
        auto version = data_version();
        if (!version) return std::unexpected(version.error());
        // Another connection has committed since the rows were read, so their rowids may be wrong
        // or incomplete. They are given up, and this batch finds its rows by the scan below.
        if (rows_ && rows_version_ != *version) {
            rows_.reset();
            rows_stale_ = true;
        }

        // The path column of the full-text table is not indexed: a delete by path would scan
        // the whole table for every note. The rows are deleted by rowid, found in the rows kept
        // in memory, or, without them, by one read of every row's path.
        std::unordered_map<std::string_view, std::vector<std::int64_t>> search_rows;
        // Every path of the batch gets an entry, even an empty one, because the scan below
        // collects rowids only for paths already in the map. Rowids are gathered when the entry is
        // new, so a path listed twice does not get them twice. The keys are views into the strings
        // of `removed` and `upserts`, which outlive the map.
        auto find_rows = [&](std::string_view path) {
            auto [found, added] = search_rows.try_emplace(path);
            if (added && rows_) rows_->rowids_with_path(path, found->second);
        };
        for (const auto& path : removed) find_rows(path);
        for (const auto& upsert : upserts) find_rows(*upsert.path);
        if (!rows_) {
            auto stmt = cached("SELECT rowid, path FROM note_search");
            if (!stmt) return std::unexpected(stmt.error());
            StatementReset reset{*stmt};
            int rc;
            while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
                if (sqlite3_column_type(*stmt, 1) != SQLITE_TEXT) continue;
                const std::string_view path(reinterpret_cast<const char*>(sqlite3_column_text(*stmt, 1)),
                                            static_cast<std::size_t>(sqlite3_column_bytes(*stmt, 1)));
                if (auto found = search_rows.find(path); found != search_rows.end()) {
                    found->second.push_back(sqlite3_column_int64(*stmt, 0));
                }
            }
            if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
        }

        auto delete_by_path = [&](sqlite3_stmt* stmt, const std::string& path) -> bool {
            StatementReset reset{stmt};
            return bind_text(stmt, 1, path) && step_done(stmt);
        };
        auto delete_search_rows = [&](const std::string& path) -> bool {
            auto& rowids = search_rows[path];
            for (std::int64_t rowid : rowids) {
                StatementReset reset{delete_search};
                if (sqlite3_bind_int64(delete_search, 1, rowid) != SQLITE_OK || !step_done(delete_search)) {
                    return false;
                }
                if (rows_) rows_->remove(rowid);
            }
            // Emptied so that a path met again in this batch does not have the same rowids
            // deleted, and removed from the rows in memory, a second time.
            rowids.clear();
            return true;
        };
        // The search's rows follow every change as it is made; a batch that fails gives them up.
        sqlite3_stmt* row_size = nullptr;
        // FTS5 keeps each row's token counts in its docsize table. If that cannot be read, the
        // batch still goes through and only the rows in memory are lost. From here on, rows_ being
        // set implies that row_size is not null.
        if (rows_) {
            auto stmt = cached("SELECT sz FROM note_search_docsize WHERE id = ?1");
            if (stmt) {
                row_size = *stmt;
            } else {
                rows_.reset();
                rows_stale_ = true;
            }
        }
        GramCollector grams;

        for (const auto& path : removed) {
            if (!delete_by_path(delete_links, path) || !delete_search_rows(path) ||
                !delete_by_path(delete_note, path)) {
                return std::unexpected(db_error(conn_));
            }
        }

        for (const auto& upsert : upserts) {
            const std::string& path = *upsert.path;
            const IndexedNote& note = *upsert.note;
            // The notes row is not deleted here, since INSERT OR REPLACE replaces it by its
            // primary key. The full-text table has no key on the path, and a note that goes from
            // five links to two would leave three behind, so those rows are deleted first.
            if (!delete_by_path(delete_links, path) || !delete_search_rows(path)) {
                return std::unexpected(db_error(conn_));
            }
            {
                StatementReset reset{upsert_note};
                // SQLite integers are signed 64-bit, so a larger length is stored as the largest
                // such value instead of turning negative.
                const std::int64_t len = note.len > static_cast<std::uint64_t>(kInt64Max)
                                             ? kInt64Max
                                             : static_cast<std::int64_t>(note.len);
                // The chain stops at the first bind that fails, so the row is written only when
                // all five values are in place. A missing time or line ending is stored as NULL,
                // which load_once turns back into an empty optional.
                bool ok = bind_text(upsert_note, 1, path) &&
                          sqlite3_bind_int64(upsert_note, 2, len) == SQLITE_OK &&
                          (note.modified_ms ? sqlite3_bind_int64(upsert_note, 3, *note.modified_ms)
                                            : sqlite3_bind_null(upsert_note, 3)) == SQLITE_OK &&
                          (note.eol ? bind_text(upsert_note, 4, line_ending_text(*note.eol))
                                    : sqlite3_bind_null(upsert_note, 4) == SQLITE_OK) &&
                          bind_text(upsert_note, 5, note.search_title) && step_done(upsert_note);
                if (!ok) return std::unexpected(db_error(conn_));
            }
            {
                StatementReset reset{insert_search};
                // The full-text table gets title and body through nfc_key, while the notes row
                // keeps the title as given. Queries arrive in NFC, so a text stored decomposed
                // would not be found by them.
                const std::string title = nfc_key(note.search_title);
                const std::string body = nfc_key(note.body);
                if (!bind_text(insert_search, 1, path) || !bind_text(insert_search, 2, title) ||
                    !bind_text(insert_search, 3, body) || !step_done(insert_search)) {
                    return std::unexpected(db_error(conn_));
                }
                // A later upsert of the same path in this batch replaces this row too.
                const std::int64_t rowid = sqlite3_last_insert_rowid(conn_);
                search_rows[path].push_back(rowid);
                // The size is read back from the row just written, inside the same transaction,
                // because bm25 needs FTS5's own token count. The title is stored folded, in the
                // form the short terms are compared in.
                if (rows_) {
                    StatementReset reset_size{row_size};
                    std::optional<std::uint32_t> tokens;
                    if (sqlite3_bind_int64(row_size, 1, rowid) == SQLITE_OK && sqlite3_step(row_size) == SQLITE_ROW) {
                        tokens = docsize_tokens(row_size, 0);
                    }
                    if (tokens) {
                        rows_->add(SearchRow{rowid, path, like_folded(title), note.modified_ms, *tokens},
                                   grams.collect(body));
                    } else {
                        // A set lacking one row would give wrong results, so the whole set goes.
                        // The rest of the batch does not depend on it: search_rows already holds
                        // the rowids found at the start, and new ones are added to it directly.
                        rows_.reset();
                        rows_stale_ = true;
                    }
                }
            }
            // The position is stored as ord, which together with the source is the table's primary
            // key and by which load_once sorts.
            for (std::size_t ord = 0; ord < note.links.size(); ++ord) {
                StatementReset reset{insert_link};
                const auto& link = note.links[ord];
                if (!bind_text(insert_link, 1, path) ||
                    sqlite3_bind_int64(insert_link, 2, static_cast<std::int64_t>(ord)) != SQLITE_OK ||
                    !bind_text(insert_link, 3, link.target) || !bind_text(insert_link, 4, link.name_key) ||
                    !step_done(insert_link)) {
                    return std::unexpected(db_error(conn_));
                }
            }
        }
        return exec(conn_, "COMMIT");
    };

    // Another connection's write (the batch of an index being replaced) is waited for: the
    // batch is rolled back and tried again, since a store whose batch fails is given up.
    const auto deadline = std::chrono::steady_clock::now() + busy_wait_;
    while (true) {
        // Each try runs the whole batch from BEGIN again, with the version and the rowids looked
        // up anew, because the other connection may have changed them.
        auto result = run();
        if (result) {
            if (rows_) rows_->compact_if_sparse();
            return result;
        }
        // The rows in memory already carry changes that the rollback undoes in the database, so
        // they no longer match it. The next try then takes the scan, and a later search reads the
        // rows again.
        if (rows_) {
            rows_.reset();
            rows_stale_ = true;
        }
        // Asked before the ROLLBACK, which would replace the error it looks at. Autocommit is 0
        // only while a transaction is open: BEGIN itself may have failed, and after some errors
        // SQLite has already rolled back by itself.
        const bool busy = is_busy(conn_);
        if (sqlite3_get_autocommit(conn_) == 0) (void)exec(conn_, "ROLLBACK");
        if (!busy || std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

// Answers a search with SQL alone, without the rows in memory. The text of the statement varies
// with the number and kinds of terms, so it is prepared for this one use and not put in the cache.
std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search_by_statement(
    std::span<const std::string> terms, std::size_t limit) {
    if (terms.empty()) return std::vector<SearchHit>{};
    const SearchStatement statement = build_search_statement(terms, limit);

    StatementOwner owner;
    if (sqlite3_prepare_v2(conn_, statement.sql.c_str(), -1, &owner.stmt, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error(conn_));
    }
    int index = 1;
    for (const auto& text : statement.texts) {
        if (!bind_text(owner.stmt, index++, text)) return std::unexpected(db_error(conn_));
    }
    // After the loop, index is one past the last text, which is the number build_search_statement
    // gave to LIMIT.
    if (sqlite3_bind_int64(owner.stmt, index, statement.limit) != SQLITE_OK) {
        return std::unexpected(db_error(conn_));
    }

    std::vector<SearchHit> hits;
    int rc;
    while ((rc = sqlite3_step(owner.stmt)) == SQLITE_ROW) {
        for (int i = 0; i < 3; ++i) {
            if (sqlite3_column_type(owner.stmt, i) != SQLITE_TEXT) {
                return std::unexpected(column_type_error(owner.stmt, i));
            }
        }
        hits.push_back(build_search_hit(column_text(owner.stmt, 0), column_text(owner.stmt, 1),
                                        column_text(owner.stmt, 2), terms));
    }
    if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
    return hits;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
SqliteIndex::body_prefixes(std::string_view path_prefix, std::size_t length) {
    // Compares the start of the path by substr, not LIKE, so '%' and '_' in a folder name need no
    // escaping and letter case counts. Lengths are in characters, not bytes: for the prefix 일기/
    // the first 3 characters of each path are compared. The condition cannot use an index, so each
    // call reads the whole table.
    auto stmt = cached(
        "SELECT path, substr(body, 1, ?2) FROM note_search WHERE substr(path, 1, length(?1)) = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    StatementReset reset{*stmt};
    const std::int64_t capped = length > static_cast<std::size_t>(kInt64Max)
                                    ? kInt64Max
                                    : static_cast<std::int64_t>(length);
    if (!bind_text(*stmt, 1, path_prefix) || sqlite3_bind_int64(*stmt, 2, capped) != SQLITE_OK) {
        return std::unexpected(db_error(conn_));
    }
    std::vector<std::pair<std::string, std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        for (int i = 0; i < 2; ++i) {
            if (sqlite3_column_type(*stmt, i) != SQLITE_TEXT) return std::unexpected(column_type_error(*stmt, i));
        }
        rows.emplace_back(column_text(*stmt, 0), column_text(*stmt, 1));
    }
    if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
    return rows;
}

// --- The search over the rows kept in memory ----------------------------------------------------

namespace {

// SQLite counts the memory it holds (for sqlite3_memory_used only) behind one lock of the whole
// process, which the readers of a search side by side would otherwise take at every allocation.
// Set before SQLite is first used.
[[maybe_unused]] const bool kMemoryNotCounted = [] {
    // SQLite accepts this setting only before it is initialised, so it is made while this file's
    // globals are constructed. If it is refused, results are the same and only the shared lock
    // remains.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}();

constexpr std::size_t kMostReaders = 8;
// Fewer rows than this to a part are not worth a thread.
constexpr std::size_t kRowsPerPart = 2048;

// hardware_concurrency may answer 0 when the number is unknown, which becomes one reader; 16 cores
// give 8.
std::size_t reader_count() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostReaders);
}

// The auxiliary function the readers' MATCH statements call for each row: the table's number of
// rows and of tokens, then for each phrase of the query its matches in the title and in the
// text. With the rows' sizes kept in memory, that is everything bm25 reads.
constexpr const char* kMatchCounts = "mf_match_counts";

// The head of the blob that match_counts writes and search_long reads back in the same process.
// Two 32-bit counts per phrase follow it, title first: with two phrases that is 16 + 2 * 2 * 4 =
// 32 bytes. Both sides must change together.
struct MatchHead {
    sqlite3_int64 rows;
    sqlite3_int64 tokens;
};

void match_counts(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    // Kept per thread, since several readers run this function at once, and reused from row to row
    // to save an allocation for each.
    thread_local std::vector<unsigned char> blob;
    thread_local std::vector<std::uint32_t> counts;
    const int phrases = api->xPhraseCount(fts);
    const std::size_t bytes = sizeof(MatchHead) + static_cast<std::size_t>(phrases) * 2 * sizeof(std::uint32_t);
    blob.resize(bytes);
    counts.assign(static_cast<std::size_t>(phrases) * 2, 0);
    MatchHead head{};
    int rc = api->xRowCount(fts, &head.rows);
    // Column -1 asks for the tokens of all columns together, which is the total that bm25 averages
    // over the rows.
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &head.tokens);
    int instances = 0;
    if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        // Columns: the path (not indexed), the title, the text.
        if (rc == SQLITE_OK && phrase >= 0 && phrase < phrases && (column == 1 || column == 2)) {
            // Two slots per phrase, title then text. A match of phrase 1 in the text (column 2)
            // lands in slot 1 * 2 + (2 - 1) = 3.
            ++counts[static_cast<std::size_t>(phrase) * 2 + static_cast<std::size_t>(column - 1)];
        }
    }
    if (rc != SQLITE_OK) {
        // The error makes the reader's statement fail, and search then falls back to the plain
        // statement.
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    std::memcpy(blob.data(), &head, sizeof head);
    std::memcpy(blob.data() + sizeof head, counts.data(), counts.size() * sizeof(std::uint32_t));
    // The result must be copied, because the buffer is overwritten for the next row.
    sqlite3_result_blob(ctx, blob.data(), static_cast<int>(bytes), SQLITE_TRANSIENT);
}

// FTS5 gives out its function table through a bound pointer: stepping SELECT fts5(?1) fills `api`,
// provided the type name is exactly "fts5_api_ptr". The registration holds for this connection
// alone, so open_readers repeats it for every reader, and the main connection does not know the
// function.
std::expected<void, std::string> register_match_counts(sqlite3* conn) {
    fts5_api* api = nullptr;
    StatementOwner owner;
    if (sqlite3_prepare_v2(conn, "SELECT fts5(?1)", -1, &owner.stmt, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error(conn));
    }
    sqlite3_bind_pointer(owner.stmt, 1, &api, "fts5_api_ptr", nullptr);
    if (sqlite3_step(owner.stmt) != SQLITE_ROW || api == nullptr || api->iVersion < 2) {
        return std::unexpected(std::string("FTS5 is missing"));
    }
    if (api->xCreateFunction(api, kMatchCounts, nullptr, match_counts, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error(conn));
    }
    return {};
}

// bm25(note_search, 0.0, 8.0, 1.0) as FTS5 computes it, from the same numbers in the same order,
// so that the ranks are the same doubles.
struct Bm25 {
    std::vector<double> idf;  // per phrase
    double avgdl = 0;

    // A phrase in 2 of 10 rows weighs log(8.5 / 2.5), about 1.22. One in 5 of 10 gives log(1) = 0
    // and is raised to 1e-6, so that common phrases still count a little and never lower a score.
    // The head comes from a matched row, so the number of rows is at least 1 and the division is
    // defined.
    Bm25(const MatchHead& head, std::span<const std::int64_t> hits) {
        avgdl = static_cast<double>(head.tokens) / static_cast<double>(head.rows);
        for (std::int64_t n_hit : hits) {
            double value = std::log((head.rows - n_hit + 0.5) / (n_hit + 0.5));
            if (value <= 0.0) value = 1e-6;
            idf.push_back(value);
        }
    }

    // Lower is better, as SQLite sorts it.
    double rank(const std::uint32_t* counts, std::uint32_t tokens) const {
        const double k1 = 1.2;
        const double b = 0.75;
        const double d = static_cast<double>(tokens);
        double score = 0.0;
        for (std::size_t i = 0; i < idf.size(); ++i) {
            // Each match adds its column's weight: 8 for the title, 1 for the text.
            const double freq = 8.0 * counts[2 * i] + 1.0 * counts[2 * i + 1];
            // A row with one title match and two in the text has freq = 8 + 2 = 10. If it is
            // exactly of average length, its factor is 10 * 2.2 / (10 + 1.2), about 1.96; a longer
            // row gets less. Rearranging the arithmetic could change the last bits, and with them
            // the order of near ties.
            score += idf[i] * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * d / avgdl)));
        }
        return -1.0 * score;
    }
};

// Binds and steps a statement of the readers; the rows go to `row`.
template <class Row>
std::expected<void, std::string> each_row(sqlite3* conn, const char* sql,
                                          const std::function<bool(sqlite3_stmt*)>& bind, Row&& row) {
    // The row callback can end the reading by returning an error, which is passed on as it is. A
    // bind that answers false is reported with the connection's own message. The statement is
    // finalized on every way out.
    StatementOwner owner;
    if (sqlite3_prepare_v2(conn, sql, -1, &owner.stmt, nullptr) != SQLITE_OK) return std::unexpected(db_error(conn));
    if (!bind(owner.stmt)) return std::unexpected(db_error(conn));
    int rc;
    while ((rc = sqlite3_step(owner.stmt)) == SQLITE_ROW) {
        if (auto kept = row(owner.stmt); !kept) return kept;
    }
    if (rc != SQLITE_DONE) return std::unexpected(db_error(conn));
    return {};
}

// Points into SQLite's memory without copying, so the view is good only until the statement is
// stepped, reset or finalized. Use it within the handling of one row.
std::string_view column_view(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))
                : std::string_view();
}

}  // namespace

// Opens all readers or none: readers_ is set only once each of them has its timeout and its match
// function, and a failure closes those opened so far. A non-empty readers_ therefore means they
// are ready, and later calls return at once.
std::expected<void, std::string> SqliteIndex::open_readers() {
    if (!readers_.empty()) return {};
    const std::size_t count = reader_count();
    std::vector<sqlite3*> opened;
    auto fail = [&](std::string text) {
        for (sqlite3* reader : opened) sqlite3_close_v2(reader);
        return std::unexpected(std::move(text));
    };
    for (std::size_t i = 0; i < count; ++i) {
        sqlite3* reader = nullptr;
        const int rc = sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a connection even when opening fails, holding the message
            // and still to be closed. It is null when memory ran out, and then the code's general
            // text is used.
            std::string text = reader ? db_error(reader) : sqlite3_errstr(rc);
            sqlite3_close_v2(reader);
            return fail(std::move(text));
        }
        // Added to the list before the remaining setup, so that `fail` closes this reader as well.
        opened.push_back(reader);
        if (sqlite3_busy_timeout(reader, kBusyTimeoutMs) != SQLITE_OK) return fail(db_error(reader));
        if (auto registered = register_match_counts(reader); !registered) return fail(registered.error());
    }
    readers_ = std::move(opened);
    return {};
}

std::expected<void, std::string> SqliteIndex::on_readers(
    std::size_t parts, const std::function<std::expected<void, std::string>(std::size_t, sqlite3*)>& work) {
    // Callers cut their work into no more parts than there are readers. A larger number would be
    // lowered here and the work of the extra parts left undone, so readers_ must be open and the
    // parts chosen from its size.
    parts = std::min(parts, readers_.size());
    // Each part writes its own slot, so no lock is needed; the slots are read only after every
    // thread has been joined.
    std::vector<std::expected<void, std::string>> results(parts);
    // What a part throws (it runs out of memory) is its failure; no thread may end the program.
    auto run = [&](std::size_t part) {
        try {
            results[part] = work(part, readers_[part]);
        } catch (const std::exception& e) {
            results[part] = std::unexpected(std::string(e.what()));
        } catch (...) {
            results[part] = std::unexpected(std::string("a part of the search failed"));
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            run(part);  // no thread to be had: here
        }
    }
    // Part 0 runs on the calling thread, so a small search with one part starts no thread at all.
    // If several parts fail, the error of the lowest-numbered one is returned.
    if (parts > 0) run(0);
    for (auto& thread : threads) thread.join();
    for (auto& result : results) {
        if (!result) return result;
    }
    return {};
}

// This number changes when another connection commits, not when this one does. The batches of this
// index therefore leave rows_ valid, provided apply_batch has carried each change over to them.
std::expected<std::int64_t, std::string> SqliteIndex::data_version() {
    auto stmt = cached("PRAGMA data_version");
    if (!stmt) return std::unexpected(stmt.error());
    StatementReset reset{*stmt};
    if (sqlite3_step(*stmt) != SQLITE_ROW) return std::unexpected(db_error(conn_));
    return sqlite3_column_int64(*stmt, 0);
}

void SqliteIndex::drop_rows_written_elsewhere() {
    if (!rows_) return;
    auto version = data_version();
    // A version that cannot be read counts as changed: without it nothing shows that the rows
    // still match the database.
    if (version && *version == rows_version_) return;
    rows_.reset();
    rows_stale_ = true;
}

// Fills rows_ in steps: the token size of each row, the notes' times, then the texts read in
// parallel parts and joined. `notes` saves reading the times again when load has just read them,
// and `since` must be the version from before that reading. Nothing is reported on failure; the
// caller sees it by rows_ being empty.
void SqliteIndex::read_search_rows(const std::vector<std::pair<std::string, IndexedNote>>* notes,
                                   std::optional<std::int64_t> since) {
    // Set before anything can fail, so every early return leaves the rows absent and stale: the
    // current search uses the statement, and the next one tries the reading again.
    rows_.reset();
    rows_stale_ = true;
    if (!since) {
        auto version = data_version();
        if (!version) return;
        since = *version;
    }
    if (!open_readers()) return;

    // Each row's size, in rowid order, with the rowids the parts are cut at.
    std::vector<std::pair<std::int64_t, std::uint32_t>> sizes;
    auto sized = each_row(readers_[0], "SELECT id, sz FROM note_search_docsize ORDER BY id",
                          [](sqlite3_stmt*) { return true; },
                          [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
                              auto tokens = docsize_tokens(stmt, 1);
                              if (!tokens) return std::unexpected(std::string("a row's size cannot be read"));
                              sizes.emplace_back(sqlite3_column_int64(stmt, 0), *tokens);
                              return {};
                          });
    if (!sized) return;

    // The notes' times, by path.
    std::unordered_map<std::string_view, std::optional<std::int64_t>> times;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> read_times;
    if (notes) {
        times.reserve(notes->size());
        for (const auto& [path, note] : *notes) times.emplace(path, note.modified_ms);
    } else {
        auto read = each_row(readers_[0], "SELECT path, modified_ms FROM notes", [](sqlite3_stmt*) { return true; },
                             [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
                                 std::optional<std::int64_t> modified;
                                 if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) modified = sqlite3_column_int64(stmt, 1);
                                 read_times.emplace_back(column_text(stmt, 0), modified);
                                 return {};
                             });
        if (!read) return;
        // Built only after read_times is complete, because the keys are views of its strings and a
        // growing vector would move them.
        for (const auto& [path, modified] : read_times) times.emplace(path, modified);
    }

    // One part for every 2048 rows, at least one and at most one per reader: 5000 rows give 2
    // parts, 100 rows give 1.
    const std::size_t parts = std::clamp<std::size_t>(sizes.size() / kRowsPerPart, 1, readers_.size());
    std::vector<SearchRows> partial(parts);
    auto read = on_readers(parts, [&](std::size_t part, sqlite3* reader) -> std::expected<void, std::string> {
        // Parts of whole 64s of rows, so that their grams join word for word.
        auto cut = [&](std::size_t at) { return at == parts ? sizes.size() : sizes.size() * at / parts / 64 * 64; };
        // With 5000 rows in 2 parts, the cut between them is 5000 / 2 = 2500, rounded down to 2496
        // = 39 * 64. Part 0 takes positions 0 to 2495 and part 1 the rest; the last part ends at
        // the true size, not a multiple of 64.
        const std::size_t begin = cut(part);
        const std::size_t end = cut(part + 1);
        // Happens when the table is empty; sizes[end - 1] below would then not exist.
        if (begin == end) return {};
        std::size_t next = begin;
        GramCollector grams;
        return each_row(
            reader, "SELECT rowid, path, title, body FROM note_search WHERE rowid >= ?1 AND rowid <= ?2",
            [&](sqlite3_stmt* stmt) {
                return sqlite3_bind_int64(stmt, 1, sizes[begin].first) == SQLITE_OK &&
                       sqlite3_bind_int64(stmt, 2, sizes[end - 1].first) == SQLITE_OK;
            },
            [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
                const std::int64_t rowid = sqlite3_column_int64(stmt, 0);
                // The texts must arrive in the same rowid order as the sizes. Any difference, such
                // as a row written between the two reads, stops the part, and the rows are not
                // kept.
                if (next >= end || sizes[next].first != rowid) {
                    return std::unexpected(std::string("the rows and their sizes are out of step"));
                }
                std::string path = column_text(stmt, 1);
                // Looked up before the path is moved into the row. A row without a note, or whose
                // note has no time, gets none and sorts last in search_short.
                auto time = times.find(path);
                SearchRow row{rowid, std::move(path), like_folded(column_view(stmt, 2)),
                              time == times.end() ? std::nullopt : time->second, sizes[next].second};
                partial[part].add(std::move(row), grams.collect(column_view(stmt, 3)));
                ++next;
                return {};
            });
    });
    if (!read) return;
    SearchRows all = std::move(partial[0]);
    // Joined in the order of the parts, so that the rowids keep rising through the whole set.
    for (std::size_t part = 1; part < parts; ++part) all.append(std::move(partial[part]));
    // The check inside the parts finds a wrong or extra row; this one finds rows missing at the
    // end of a part.
    if (all.size() != sizes.size()) return;
    // The readers read what was committed when each of them read: all of it the same only when
    // no other connection wrote since the version was taken.
    auto version = data_version();
    if (!version || *version != *since) return;
    rows_ = std::move(all);
    rows_version_ = *version;
    rows_stale_ = false;
}

// Any failure of the quick path, from stale rows to a reader's error, leads to the plain
// statement, and its reason is not passed on. The caller therefore sees an error only when the
// statement fails as well.
std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search(std::span<const std::string> terms,
                                                                       std::size_t limit) {
    if (auto found = search_from_rows(terms, limit)) return found;
    return search_by_statement(terms, limit);
}

// Checks that the rows in memory are current, reads them again if they are stale, and sorts the
// terms by length. One long term is enough to need the full-text index and its ranking; with short
// terms alone the grams in memory decide which rows match.
std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search_from_rows(
    std::span<const std::string> terms, std::size_t limit) {
    if (terms.empty()) return std::vector<SearchHit>{};
    drop_rows_written_elsewhere();
    if (!rows_ && rows_stale_) read_search_rows(nullptr);
    if (!rows_) return std::unexpected(std::string("the rows are not read"));
    if (auto opened = open_readers(); !opened) return std::unexpected(opened.error());
    std::vector<std::string> long_terms;
    std::vector<ShortTerm> shorts;
    for (const std::string& term : terms) {
        if (is_long_term(term)) {
            long_terms.push_back(term);
        } else if (auto gram = short_term_gram(term)) {
            shorts.push_back(ShortTerm{*gram, like_folded(term)});
        } else {
            // The statement can still answer such a term with LIKE, so it is refused here rather
            // than treated as having no match.
            return std::unexpected(std::string("a short term the grams do not hold"));
        }
    }
    return long_terms.empty() ? search_short(terms, shorts, limit) : search_long(terms, long_terms, shorts, limit);
}

std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search_short(std::span<const std::string> terms,
                                                                             std::span<const ShortTerm> shorts,
                                                                             std::size_t limit) {
    RowBits all, in_title;
    rows_->short_matches(shorts, all, in_title);
    std::vector<std::uint32_t> found;
    for (std::size_t word = 0; word < all.size(); ++word) {
        // Takes the set bits from lowest to highest; w & (w - 1) clears the one just read. In word
        // 1, the bits 0 and 2 stand for the row numbers 64 and 66.
        for (std::uint64_t w = all[word]; w != 0; w &= w - 1) {
            found.push_back(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(w))));
        }
    }
    // As the statement orders them: title matches first, then the newest note (a row without one
    // last), then by path.
    const SearchRows& rows = *rows_;
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        const bool ta = has_row(in_title, a), tb = has_row(in_title, b);
        if (ta != tb) return ta;
        const auto& ma = rows.row(a).modified_ms;
        const auto& mb = rows.row(b).modified_ms;
        if (ma.has_value() != mb.has_value()) return ma.has_value();
        if (ma && *ma != *mb) return *ma > *mb;
        if (rows.row(a).path != rows.row(b).path) return rows.row(a).path < rows.row(b).path;
        // The rowid settles what is left, so that two different rows never compare as equal and
        // the order is the same each time.
        return rows.row(a).rowid < rows.row(b).rowid;
    };
    const std::size_t count = std::min({limit, kSearchHitCap, found.size()});
    // Only the first `count` rows need to be in order, which is cheaper than sorting all matches
    // when the limit is small.
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count), found.end(), before);
    std::vector<std::int64_t> rowids;
    rowids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rowids.push_back(rows.row(found[i]).rowid);
    return hits_of(rowids, terms);
}

// Lets FTS5 find the rows holding all long terms, one run of rowids per reader, and returns raw
// match counts instead of ranks. The counts of all runs are then added up, because bm25 depends on
// totals over the whole table. Short terms are applied last, as a filter on the rows found.
std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search_long(std::span<const std::string> terms,
                                                                            std::span<const std::string> long_terms,
                                                                            std::span<const ShortTerm> shorts,
                                                                            std::size_t limit) {
    const SearchRows& rows = *rows_;
    if (rows.size() == 0) return std::vector<SearchHit>{};
    auto runs = rows.rowid_runs(std::clamp<std::size_t>(rows.size() / kRowsPerPart, 1, readers_.size()));
    if (runs.empty()) return std::unexpected(std::string("rows out of order"));
    // The runs cover every rowid, so that a row the rows do not know is matched too (and the
    // statement asked instead).
    runs.front().first = std::numeric_limits<std::int64_t>::min();
    // Closes the gaps between the runs: 5 to 100 and 103 to 200 become everything up to 102 and
    // everything from 103 on. Each possible rowid falls in exactly one run, so no match is counted
    // twice.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) runs[i].second = runs[i + 1].first - 1;
    runs.back().second = std::numeric_limits<std::int64_t>::max();

    std::vector<std::string_view> views(long_terms.begin(), long_terms.end());
    const std::string match = match_expression(views);
    const std::size_t phrases = long_terms.size();
    const std::size_t stride = 2 * phrases;

    // What one reader found. Each thread writes only its own part, and they are combined after
    // on_readers has joined the threads. `counts` runs parallel to `rowids`: row i starts at i *
    // stride.
    struct Part {
        std::vector<std::int64_t> rowids;
        std::vector<std::uint32_t> counts;  // `stride` per row
        std::optional<MatchHead> head;
        std::vector<std::int64_t> hits;  // rows matching each phrase alone
    };
    std::vector<Part> parts(runs.size());
    auto bind_run = [&](std::size_t part, const std::string& expression) {
        // `part` and `expression` are copied because they are parameters of bind_run, which has
        // returned by the time the statement is bound. The runs are captured by reference and
        // outlive the search.
        return [&, part, expression](sqlite3_stmt* stmt) {
            return bind_text(stmt, 1, expression) && sqlite3_bind_int64(stmt, 2, runs[part].first) == SQLITE_OK &&
                   sqlite3_bind_int64(stmt, 3, runs[part].second) == SQLITE_OK;
        };
    };
    auto matched = on_readers(parts.size(), [&](std::size_t part, sqlite3* reader) -> std::expected<void, std::string> {
        Part& into = parts[part];
        auto read = each_row(
            reader,
            "SELECT rowid, mf_match_counts(note_search) FROM note_search WHERE note_search MATCH ?1 AND rowid >= ?2 "
            "AND rowid <= ?3",
            bind_run(part, match), [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
                const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 1));
                const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1));
                // The size follows from the number of phrases, so this notices when FTS5 saw a
                // different number than there are long terms, before the counts are copied by
                // position.
                if (blob == nullptr || bytes != sizeof(MatchHead) + stride * sizeof(std::uint32_t)) {
                    return std::unexpected(std::string("unexpected match counts"));
                }
                if (!into.head) {
                    into.head.emplace();
                    std::memcpy(&*into.head, blob, sizeof(MatchHead));
                }
                into.rowids.push_back(sqlite3_column_int64(stmt, 0));
                const std::size_t at = into.counts.size();
                into.counts.resize(at + stride);
                // Copied bytewise, because the blob need not be aligned for 32-bit numbers.
                std::memcpy(into.counts.data() + at, blob + sizeof(MatchHead), stride * sizeof(std::uint32_t));
                return {};
            });
        if (!read) return read;
        // bm25 weighs each phrase by the rows that hold it alone; with one phrase those are the
        // rows matched.
        if (phrases == 1) {
            into.hits.push_back(static_cast<std::int64_t>(into.rowids.size()));
            return {};
        }
        // Counts each term by itself within the same run. A row with the first term but not the
        // second is absent from the match above, yet it counts towards the first term's weight.
        for (std::string_view term : views) {
            std::int64_t count = 0;
            auto counted = each_row(
                reader, "SELECT count(*) FROM note_search WHERE note_search MATCH ?1 AND rowid >= ?2 AND rowid <= ?3",
                bind_run(part, match_expression(std::span<const std::string_view>(&term, 1))),
                [&](sqlite3_stmt* stmt) -> std::expected<void, std::string> {
                    count = sqlite3_column_int64(stmt, 0);
                    return {};
                });
            if (!counted) return counted;
            into.hits.push_back(count);
        }
        return {};
    });
    if (!matched) return std::unexpected(matched.error());

    std::optional<MatchHead> head;
    std::vector<std::int64_t> hits(phrases, 0);
    for (const Part& part : parts) {
        // The head describes the whole table, so one from any part will do; a part without matches
        // has none. With no head at all nothing matched, and the empty answer below also keeps
        // Bm25 from being built without a row count.
        if (part.head) head = part.head;
        for (std::size_t i = 0; i < phrases; ++i) hits[i] += part.hits[i];
    }
    if (!head) return std::vector<SearchHit>{};
    const Bm25 bm25(*head, hits);

    RowBits all, in_title;
    if (!shorts.empty()) rows.short_matches(shorts, all, in_title);
    struct Ranked {
        double rank;
        std::int64_t rowid;
    };
    std::vector<Ranked> ranked;
    std::vector<std::uint32_t> numbers;
    for (const Part& part : parts) {
        // A matched rowid that the rows in memory do not have means they are behind the database.
        // The error makes search ask the statement instead.
        if (!rows.numbers_of(part.rowids, numbers)) return std::unexpected(std::string("a matched row is not kept"));
        for (std::size_t i = 0; i < part.rowids.size(); ++i) {
            // Long terms were required by MATCH; here a row must also satisfy the short ones. The
            // filter does not touch the weights: the phrase counts above include rows that are
            // dropped here, as they do in the statement.
            if (!shorts.empty() && !has_row(all, numbers[i])) continue;
            ranked.push_back({bm25.rank(part.counts.data() + i * stride, rows.row(numbers[i]).tokens), part.rowids[i]});
        }
    }
    const std::size_t count = std::min({limit, kSearchHitCap, ranked.size()});
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count), ranked.end(),
                      [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.rowid < b.rowid; });
    std::vector<std::int64_t> rowids;
    rowids.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rowids.push_back(ranked[i].rowid);
    return hits_of(rowids, terms);
}

// Reads the texts of the chosen rows and builds their hits. The readers share the work, and each
// result goes into the slot of its rowid, so the ranking order is kept however the threads run.
std::expected<std::vector<SearchHit>, std::string> SqliteIndex::hits_of(std::span<const std::int64_t> rowids,
                                                                        std::span<const std::string> terms) {
    std::vector<SearchHit> hits(rowids.size());
    // One part for every 8 rowids: 20 give 2 parts, positions 0 to 9 and 10 to 19. An empty list
    // gives one part whose loop does nothing.
    const std::size_t parts = std::clamp<std::size_t>(rowids.size() / 8, 1, readers_.size());
    auto read = on_readers(parts, [&](std::size_t part, sqlite3* reader) -> std::expected<void, std::string> {
        StatementOwner owner;
        if (sqlite3_prepare_v2(reader, "SELECT path, title, body FROM note_search WHERE rowid = ?1", -1, &owner.stmt,
                               nullptr) != SQLITE_OK) {
            return std::unexpected(db_error(reader));
        }
        for (std::size_t i = rowids.size() * part / parts; i < rowids.size() * (part + 1) / parts; ++i) {
            sqlite3_reset(owner.stmt);
            // A row that has vanished since it was ranked is an error, not a gap in the answer, so
            // that search falls back to the statement.
            if (sqlite3_bind_int64(owner.stmt, 1, rowids[i]) != SQLITE_OK || sqlite3_step(owner.stmt) != SQLITE_ROW) {
                return std::unexpected(db_error(reader));
            }
            for (int column = 0; column < 3; ++column) {
                if (sqlite3_column_type(owner.stmt, column) != SQLITE_TEXT) {
                    return std::unexpected(column_type_error(owner.stmt, column));
                }
            }
            hits[i] = build_search_hit(column_view(owner.stmt, 0), column_view(owner.stmt, 1),
                                       column_view(owner.stmt, 2), terms);
        }
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return hits;
}

// ---------------------------------------------------------------------------------------------

std::filesystem::path index_db_path(const std::filesystem::path& index_dir, std::string_view vault_key) {
    // Hashing gives a name of fixed length whatever characters the key holds. The 32 hex digits
    // kept are 128 bits of the hash; the same key always leads to the same file.
    return index_dir / (sha256_hex_of(vault_key).substr(0, 32) + ".sqlite3");
}

namespace {

// Why a database could not be opened. `busy` tells a database that another connection holds
// from one that is damaged: only the latter may be deleted.
struct OpenFailure {
    IndexError error;
    bool busy = false;
};

// Reads the busy state from the connection's last error, so it has to be called before a rollback
// or a close.
OpenFailure db_failure(sqlite3* conn, std::string text) {
    return OpenFailure{IndexError{IndexError::Kind::Db, std::move(text)}, is_busy(conn)};
}

std::expected<std::int64_t, std::string> query_int(sqlite3* conn, const char* sql) {
    StatementOwner owner;
    if (sqlite3_prepare_v2(conn, sql, -1, &owner.stmt, nullptr) != SQLITE_OK) return std::unexpected(db_error(conn));
    if (sqlite3_step(owner.stmt) != SQLITE_ROW) return std::unexpected(db_error(conn));
    return sqlite3_column_int64(owner.stmt, 0);
}

// What the database holds of the schema.
struct SchemaState {
    bool current = false;       // user_version is the current one
    bool complete = false;      // and every table and index of the schema script is there
    bool search_table = false;  // the full-text table is there
};

std::expected<SchemaState, std::string> schema_state(sqlite3* conn) {
    auto version = query_int(conn, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    auto objects = query_int(conn,
                             "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name IN ('notes', "
                             "'links', 'note_search')) OR (type = 'index' AND name = 'links_name_key')");
    if (!objects) return std::unexpected(objects.error());
    auto search_table = query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'note_search'");
    if (!search_table) return std::unexpected(search_table.error());
    const bool current = *version == kIndexSchemaVersion;
    // Four objects are expected: three tables and one index. `complete` also needs the right
    // version, since an older schema may have the same names with other columns.
    return SchemaState{.current = current, .complete = current && *objects == 4, .search_table = *search_table != 0};
}

// Drops what another schema version left, creates what is missing and sets the version, in one
// transaction.
std::expected<void, std::string> make_schema(sqlite3* conn) {
    // IMMEDIATE takes the write lock at the start, so what the next look finds cannot change
    // before the commit. The error returns below leave the transaction open; migrate rolls it
    // back.
    if (auto begun = exec(conn, "BEGIN IMMEDIATE"); !begun) return begun;
    // Looked at again under the write lock: another connection may have done it meanwhile.
    auto state = schema_state(conn);
    if (!state) return std::unexpected(state.error());
    if (state->complete) return exec(conn, "COMMIT");
    // Tables of another version are dropped with their contents. With the current version but
    // something missing, the tables that exist keep their rows and the script adds the rest.
    if (!state->current) {
        if (auto dropped = exec(conn, kIndexDropScript); !dropped) return dropped;
    }
    if (auto created = exec(conn, kIndexSchemaScript); !created) return created;
    // A larger pending-terms buffer keeps FTS5 from merging ever more segment levels during a
    // first build of a big vault (the build then grows linearly with the vault). The table keeps
    // it in its own configuration, so it is set when the table is made.
    if (!state->current || !state->search_table) {
        if (auto sized = exec(conn, "INSERT INTO note_search(note_search, rank) VALUES('hashsize', 16777216)");
            !sized) {
            return sized;
        }
    }
    // The version is part of the transaction, so a schema that was only half made is never marked
    // as current.
    if (auto set = exec(conn, fmt::format("PRAGMA user_version = {}", kIndexSchemaVersion).c_str()); !set) {
        return set;
    }
    return exec(conn, "COMMIT");
}

std::expected<void, OpenFailure> migrate(sqlite3* conn) {
    auto state = schema_state(conn);
    if (!state) return std::unexpected(db_failure(conn, state.error()));
    // A current database is only read, so that opening it never waits for another writer.
    if (!state->complete) {
        if (auto made = make_schema(conn); !made) {
            // The failure is recorded before the ROLLBACK, which would replace the error that
            // tells busy from damaged.
            OpenFailure failure = db_failure(conn, made.error());
            if (sqlite3_get_autocommit(conn) == 0) (void)exec(conn, "ROLLBACK");
            return std::unexpected(std::move(failure));
        }
    }
    // The checks so far read only the version and the list of tables. Counting the notes reads the
    // table itself, so damage there shows up now, while open_index_database can still replace the
    // file.
    if (auto counted = exec(conn, "SELECT count(*) FROM notes"); !counted) {
        return std::unexpected(db_failure(conn, counted.error()));
    }
    return {};
}

}  // namespace

// Passes on the error without the busy flag, so a caller cannot tell from it whether the database
// may be replaced.
std::expected<void, IndexError> migrate_index_schema(sqlite3* conn) {
    if (auto migrated = migrate(conn); !migrated) return std::unexpected(std::move(migrated.error().error));
    return {};
}

// Builds a SqliteIndex only after the timeout is set and the schema is in place. Until then the
// bare connection is closed on each failure; afterwards the index owns it and closes it in its
// destructor.
struct SqliteIndexAccess {
    static std::expected<std::unique_ptr<SqliteIndex>, OpenFailure> connect(const std::filesystem::path& db_path,
                                                                            std::chrono::milliseconds busy_wait) {
        sqlite3* conn = nullptr;
        const int rc = sqlite3_open_v2(db_path.c_str(), &conn, kOpenFlags, nullptr);
        if (rc != SQLITE_OK) {
            // The connection has not got as far as a usable state, so busy is judged from the
            // returned code and not from the connection, which may be null.
            OpenFailure failure{IndexError{IndexError::Kind::Db, conn ? db_error(conn) : sqlite3_errstr(rc)},
                                is_busy_code(rc)};
            sqlite3_close_v2(conn);
            return std::unexpected(std::move(failure));
        }
        auto close_with = [&](OpenFailure failure) {
            sqlite3_close_v2(conn);
            return std::unexpected(std::move(failure));
        };
        if (sqlite3_busy_timeout(conn, kBusyTimeoutMs) != SQLITE_OK) return close_with(db_failure(conn, db_error(conn)));
        if (auto migrated = migrate(conn); !migrated) return close_with(std::move(migrated.error()));
        return std::unique_ptr<SqliteIndex>(new SqliteIndex(conn, db_path, busy_wait));
    }
};

namespace {

// Opens the database, trying again while another connection holds it, up to `busy_wait`.
std::expected<std::unique_ptr<SqliteIndex>, OpenFailure> connect_waiting(const std::filesystem::path& db_path,
                                                                         std::chrono::milliseconds busy_wait) {
    // Tries at least once, and again only while the failure is a busy one. The same wait is handed
    // to the index, which uses it for its loads and batches.
    const auto deadline = std::chrono::steady_clock::now() + busy_wait;
    while (true) {
        auto opened = SqliteIndexAccess::connect(db_path, busy_wait);
        if (opened || !opened.error().busy || std::chrono::steady_clock::now() >= deadline) return opened;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

}  // namespace

// Opens the given file and nothing more: unlike open_index_database, it never deletes a database
// that cannot be used.
std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_connection(
    const std::filesystem::path& db_path, std::chrono::milliseconds busy_wait) {
    auto opened = connect_waiting(db_path, busy_wait);
    if (!opened) return std::unexpected(std::move(opened.error().error));
    return std::move(*opened);
}

// The journal, WAL and shared-memory files go with the database, since SQLite could otherwise
// apply an old journal to the new file of the same name. A file that is not there is fine; any
// other error stops the removal. No connection may have the database open.
std::expected<void, IndexError> remove_index_db_files(const std::filesystem::path& db_path, Fs& fs) {
    const std::string base = db_path.string();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::filesystem::path file = base + suffix;
        if (auto removed = fs.unlink(file.string()); !removed && removed.error() != std::errc::no_such_file_or_directory) {
            return std::unexpected(IndexError{IndexError::Kind::File, os_error_text(file, removed.error())});
        }
    }
    return {};
}

// Makes the folder, then opens the database. If that fails for a reason other than a busy
// database, the files are deleted and an empty database is made in their place.
std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_database(
    const std::filesystem::path& index_dir, std::string_view vault_key, Fs& fs, std::chrono::milliseconds busy_wait) {
    if (auto made = make_folders(fs, index_dir); !made) {
        return std::unexpected(IndexError{IndexError::Kind::File, os_error_text(index_dir, made.error())});
    }
    const std::filesystem::path db_path = index_db_path(index_dir, vault_key);
    auto opened = connect_waiting(db_path, busy_wait);
    if (opened) return std::move(*opened);
    // A database that another connection holds is in use, not damaged: it is never deleted.
    if (opened.error().busy) return std::unexpected(std::move(opened.error().error));
    if (auto removed = remove_index_db_files(db_path, fs); !removed) {
        return std::unexpected(removed.error());
    }
    // One new attempt only: if a fresh file cannot be opened either, the cause is not in the old
    // contents and the error is returned.
    return open_index_connection(db_path, busy_wait);
}

std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_database(
    const std::filesystem::path& index_dir, std::string_view vault_key) {
    return open_index_database(index_dir, vault_key, default_fs());
}

}  // namespace mf
