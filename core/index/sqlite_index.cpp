#include "core/index/sqlite_index.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "core/base/name_key.h"
#include "core/base/sha256.h"
#include "core/platform/fs.h"

namespace mf {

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

const char* const kIndexDropScript =
    "DROP TABLE IF EXISTS note_search; DROP TABLE IF EXISTS links; DROP TABLE IF EXISTS notes;";

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                           SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 2000;
constexpr std::size_t kSearchHitCap = 10000;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

std::string db_error(sqlite3* conn) { return sqlite3_errmsg(conn); }

// Another connection holds the database (SQLITE_BUSY), or a table of it (SQLITE_LOCKED).
bool is_busy_code(int code) {
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}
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

std::string column_type_error(sqlite3_stmt* stmt, int index) {
    const char* name = sqlite3_column_name(stmt, index);
    return fmt::format("Invalid column type {} at index: {}, name: {}",
                       column_type_name(sqlite3_column_type(stmt, index)), index, name ? name : "");
}

std::string column_text(sqlite3_stmt* stmt, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))
                : std::string();
}

// Finalizes a statement that is not kept in the cache.
struct StatementOwner {
    sqlite3_stmt* stmt = nullptr;
    ~StatementOwner() { sqlite3_finalize(stmt); }
};

// Resets a cached statement when its use ends, so that no read stays open on the table.
struct StatementReset {
    sqlite3_stmt* stmt;
    ~StatementReset() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

bool bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8) == SQLITE_OK;
}

// Runs a statement that returns no rows; true when it finished.
bool step_done(sqlite3_stmt* stmt) { return sqlite3_step(stmt) == SQLITE_DONE; }

std::expected<void, std::string> exec(sqlite3* conn, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(conn, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : db_error(conn);
        sqlite3_free(message);
        return std::unexpected(std::move(text));
    }
    return {};
}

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
    std::filesystem::path partial;
    for (const auto& part : folder.lexically_normal()) {
        partial /= part;
        if (part == "/" || part.empty()) continue;
        if (auto made = fs.mkdir(partial.string(), 0777); !made && made.error() != std::errc::file_exists) {
            return made;
        }
    }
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

std::optional<LineEnding> eol_from_store_text(std::string_view text) {
    for (LineEnding eol : {LineEnding::Lf, LineEnding::CrLf, LineEnding::Cr}) {
        if (text == line_ending_text(eol)) return eol;
    }
    return std::nullopt;
}

SearchStatement build_search_statement(std::span<const std::string> terms, std::size_t limit) {
    SearchStatement out;
    out.limit = static_cast<std::int64_t>(std::min(limit, kSearchHitCap));

    std::vector<std::string> conditions;
    std::vector<std::string> title_tests;
    std::vector<std::string_view> long_terms;
    for (const auto& term : terms) {
        if (scalar_count(term) >= 3) {
            long_terms.push_back(term);
            continue;
        }
        std::string escaped;
        for (char c : term) {
            if (c == '!' || c == '%' || c == '_') escaped += '!';
            escaped += c;
        }
        out.texts.push_back(fmt::format("%{}%", escaped));
        const std::size_t n = out.texts.size();
        conditions.push_back(fmt::format(
            "(note_search.title LIKE ?{0} ESCAPE '!' OR note_search.body LIKE ?{0} ESCAPE '!')", n));
        title_tests.push_back(fmt::format("note_search.title LIKE ?{} ESCAPE '!'", n));
    }

    if (!long_terms.empty()) {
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
        out.texts.push_back(std::move(match));
        const std::size_t m = out.texts.size();
        std::string short_part;
        if (!conditions.empty()) short_part = fmt::format(" AND {}", fmt::join(conditions, " AND "));
        out.sql = fmt::format(
            "SELECT path, title, body FROM note_search WHERE note_search MATCH ?{}{}"
            "                  ORDER BY bm25(note_search, 0.0, 8.0, 1.0) LIMIT ?{}",
            m, short_part, m + 1);
    } else {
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

SqliteIndex::~SqliteIndex() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(conn_);
}

std::string SqliteIndex::describe() const {
    return fmt::format("SqliteIndex {{ conn: Connection {{ path: \"{}\" }} }}", path_.string());
}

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
    while (true) {
        auto loaded = load_once();
        if (loaded || !is_busy(conn_) || std::chrono::steady_clock::now() >= deadline) return loaded;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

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
            note.len = len < 0 ? 0 : static_cast<std::uint64_t>(len);
            if (modified_type == SQLITE_INTEGER) note.modified_ms = sqlite3_column_int64(*stmt, 2);
            if (eol_type == SQLITE_TEXT) note.eol = eol_from_store_text(column_text(*stmt, 3));
            note.search_title = column_text(*stmt, 4);
            std::string path = column_text(*stmt, 0);
            position.emplace(path, notes.size());
            notes.emplace_back(std::move(path), std::move(note));
        }
        if (rc != SQLITE_DONE) return std::unexpected(db_error(conn_));
    }
    {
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

std::expected<void, std::string> SqliteIndex::apply_batch(std::span<const IndexUpsert> upserts,
                                                          std::span<const std::string> removed) {
    auto run = [&]() -> std::expected<void, std::string> {
        if (auto begun = exec(conn_, "BEGIN DEFERRED"); !begun) return begun;

        sqlite3_stmt* statements[6];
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

        // The path column of the full-text table is not indexed: a delete by path would scan
        // the whole table for every note. Read every row's path once and delete by rowid; only
        // the paths of this batch are kept.
        std::unordered_map<std::string_view, std::vector<std::int64_t>> search_rows;
        for (const auto& path : removed) search_rows.try_emplace(path);
        for (const auto& upsert : upserts) search_rows.try_emplace(*upsert.path);
        {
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
            }
            rowids.clear();
            return true;
        };

        for (const auto& path : removed) {
            if (!delete_by_path(delete_links, path) || !delete_search_rows(path) ||
                !delete_by_path(delete_note, path)) {
                return std::unexpected(db_error(conn_));
            }
        }

        for (const auto& upsert : upserts) {
            const std::string& path = *upsert.path;
            const IndexedNote& note = *upsert.note;
            if (!delete_by_path(delete_links, path) || !delete_search_rows(path)) {
                return std::unexpected(db_error(conn_));
            }
            {
                StatementReset reset{upsert_note};
                const std::int64_t len = note.len > static_cast<std::uint64_t>(kInt64Max)
                                             ? kInt64Max
                                             : static_cast<std::int64_t>(note.len);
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
                const std::string title = nfc_key(note.search_title);
                const std::string body = nfc_key(note.body);
                if (!bind_text(insert_search, 1, path) || !bind_text(insert_search, 2, title) ||
                    !bind_text(insert_search, 3, body) || !step_done(insert_search)) {
                    return std::unexpected(db_error(conn_));
                }
                // A later upsert of the same path in this batch replaces this row too.
                search_rows[path].push_back(sqlite3_last_insert_rowid(conn_));
            }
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
        auto result = run();
        if (result) return result;
        const bool busy = is_busy(conn_);
        if (sqlite3_get_autocommit(conn_) == 0) (void)exec(conn_, "ROLLBACK");
        if (!busy || std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

std::expected<std::vector<SearchHit>, std::string> SqliteIndex::search(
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

// ---------------------------------------------------------------------------------------------

std::filesystem::path index_db_path(const std::filesystem::path& index_dir, std::string_view vault_key) {
    return index_dir / (sha256_hex_of(vault_key).substr(0, 32) + ".sqlite3");
}

namespace {

// Why a database could not be opened. `busy` tells a database that another connection holds
// from one that is damaged: only the latter may be deleted.
struct OpenFailure {
    IndexError error;
    bool busy = false;
};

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
    return SchemaState{.current = current, .complete = current && *objects == 4, .search_table = *search_table != 0};
}

// Drops what another schema version left, creates what is missing and sets the version, in one
// transaction.
std::expected<void, std::string> make_schema(sqlite3* conn) {
    if (auto begun = exec(conn, "BEGIN IMMEDIATE"); !begun) return begun;
    // Looked at again under the write lock: another connection may have done it meanwhile.
    auto state = schema_state(conn);
    if (!state) return std::unexpected(state.error());
    if (state->complete) return exec(conn, "COMMIT");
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
            OpenFailure failure = db_failure(conn, made.error());
            if (sqlite3_get_autocommit(conn) == 0) (void)exec(conn, "ROLLBACK");
            return std::unexpected(std::move(failure));
        }
    }
    if (auto counted = exec(conn, "SELECT count(*) FROM notes"); !counted) {
        return std::unexpected(db_failure(conn, counted.error()));
    }
    return {};
}

}  // namespace

std::expected<void, IndexError> migrate_index_schema(sqlite3* conn) {
    if (auto migrated = migrate(conn); !migrated) return std::unexpected(std::move(migrated.error().error));
    return {};
}

struct SqliteIndexAccess {
    static std::expected<std::unique_ptr<SqliteIndex>, OpenFailure> connect(const std::filesystem::path& db_path,
                                                                            std::chrono::milliseconds busy_wait) {
        sqlite3* conn = nullptr;
        const int rc = sqlite3_open_v2(db_path.c_str(), &conn, kOpenFlags, nullptr);
        if (rc != SQLITE_OK) {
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
    const auto deadline = std::chrono::steady_clock::now() + busy_wait;
    while (true) {
        auto opened = SqliteIndexAccess::connect(db_path, busy_wait);
        if (opened || !opened.error().busy || std::chrono::steady_clock::now() >= deadline) return opened;
        std::this_thread::sleep_for(kBusyRetryPause);
    }
}

}  // namespace

std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_connection(
    const std::filesystem::path& db_path, std::chrono::milliseconds busy_wait) {
    auto opened = connect_waiting(db_path, busy_wait);
    if (!opened) return std::unexpected(std::move(opened.error().error));
    return std::move(*opened);
}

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
    return open_index_connection(db_path, busy_wait);
}

std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_database(
    const std::filesystem::path& index_dir, std::string_view vault_key) {
    return open_index_database(index_dir, vault_key, default_fs());
}

}  // namespace mf
