#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/index/index_store.h"
#include "core/index/search_rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mf {

class Fs;

inline constexpr int kIndexSchemaVersion = 4001;

// How long opening the database and writing a batch keep trying while another connection holds
// the database (the first build of the same vault, still writing when it is opened again).
inline constexpr std::chrono::milliseconds kIndexBusyWait{60000};

// The schema script, run as one batch; every statement is IF NOT EXISTS.
extern const char* const kIndexSchemaScript;
// Empties a database of another schema version.
extern const char* const kIndexDropScript;

struct IndexError {
    enum class Kind { File, Db };
    Kind kind = Kind::Db;
    std::string text;  // File: "{path}: {os error}"; Db: SQLite's error text

    friend bool operator==(const IndexError&, const IndexError&) = default;
};

std::string display_index_error(const IndexError& error);

// The full-text query for a list of terms: the statement, its text parameters in order (numbered
// from 1) and the row limit, bound after them.
struct SearchStatement {
    std::string sql;
    std::vector<std::string> texts;
    std::int64_t limit = 0;
};

SearchStatement build_search_statement(std::span<const std::string> terms, std::size_t limit);

// The store over one SQLite database with a full-text table of titles and bodies.
class SqliteIndex final : public IndexStore {
public:
    ~SqliteIndex() override;
    SqliteIndex(const SqliteIndex&) = delete;
    SqliteIndex& operator=(const SqliteIndex&) = delete;

    std::string describe() const override;
    std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load() override;
    std::expected<void, std::string> apply_batch(std::span<const IndexUpsert> upserts,
                                                 std::span<const std::string> removed) override;
    std::expected<std::vector<SearchHit>, std::string> search(std::span<const std::string> terms,
                                                              std::size_t limit) override;
    std::expected<std::vector<std::pair<std::string, std::string>>, std::string> body_prefixes(
        std::string_view path_prefix, std::size_t length) override;

    // The answer of search from the rows kept in memory (the matches of long terms from the
    // readers, side by side); an error when they cannot give it (then search asks the statement).
    std::expected<std::vector<SearchHit>, std::string> search_from_rows(std::span<const std::string> terms,
                                                                        std::size_t limit);
    // The same answer from the one statement of build_search_statement, every matching row read
    // and ranked by SQLite.
    std::expected<std::vector<SearchHit>, std::string> search_by_statement(std::span<const std::string> terms,
                                                                           std::size_t limit);

    const std::filesystem::path& db_path() const { return path_; }
    // What search keeps in memory of the full-text rows; none until load() has read them, or when
    // reading them failed.
    const std::optional<SearchRows>& search_rows() const { return rows_; }

private:
    friend struct SqliteIndexAccess;

    SqliteIndex(sqlite3* conn, std::filesystem::path path, std::chrono::milliseconds busy_wait);

    std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load_once();

    // A prepared statement kept for the life of the connection, reset before it is handed out.
    std::expected<sqlite3_stmt*, std::string> cached(const char* sql);

    // Read-only connections to the same database, one per part of a search run side by side.
    std::expected<void, std::string> open_readers();
    // Runs work(part, reader) for parts 0..parts-1, side by side; the first failure is answered.
    std::expected<void, std::string> on_readers(std::size_t parts,
                                                const std::function<std::expected<void, std::string>(std::size_t, sqlite3*)>& work);
    // Reads every full-text row into rows_ (the notes' times from `notes`, else from the table).
    // `since`: the data version taken before `notes` were read, when they were.
    void read_search_rows(const std::vector<std::pair<std::string, IndexedNote>>* notes,
                          std::optional<std::int64_t> since = std::nullopt);
    // The connection's PRAGMA data_version: it moves when another connection commits.
    std::expected<std::int64_t, std::string> data_version();
    // Gives rows_ up when another connection has written since they were read.
    void drop_rows_written_elsewhere();
    std::expected<std::vector<SearchHit>, std::string> search_short(std::span<const std::string> terms,
                                                                    std::span<const ShortTerm> shorts, std::size_t limit);
    std::expected<std::vector<SearchHit>, std::string> search_long(std::span<const std::string> terms,
                                                                   std::span<const std::string> long_terms,
                                                                   std::span<const ShortTerm> shorts, std::size_t limit);
    // The hits of the given rows, in that order, read side by side.
    std::expected<std::vector<SearchHit>, std::string> hits_of(std::span<const std::int64_t> rowids,
                                                               std::span<const std::string> terms);

    sqlite3* conn_;
    std::filesystem::path path_;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
    std::chrono::milliseconds busy_wait_;  // how long a batch waits for another writer
    std::optional<SearchRows> rows_;
    // rows_ was given up (a batch failed, or another connection wrote): read again when needed.
    bool rows_stale_ = false;
    // The data version under which rows_ are the table's rows: this connection's own batches
    // keep them so and leave the version as it is.
    std::int64_t rows_version_ = 0;
    std::vector<sqlite3*> readers_;
};

// "{first 32 hex digits of SHA-256 of the vault key}.sqlite3" in the index folder.
std::filesystem::path index_db_path(const std::filesystem::path& index_dir, std::string_view vault_key);

// Creates the index folder, opens and migrates the vault's database; a database that cannot be
// opened or migrated is deleted with its side files and opened once more. One that another
// connection holds is waited for up to `busy_wait`, then answered as busy, and never deleted.
std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_database(
    const std::filesystem::path& index_dir, std::string_view vault_key, Fs& fs,
    std::chrono::milliseconds busy_wait = kIndexBusyWait);
std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_database(
    const std::filesystem::path& index_dir, std::string_view vault_key);

std::expected<std::unique_ptr<SqliteIndex>, IndexError> open_index_connection(
    const std::filesystem::path& db_path, std::chrono::milliseconds busy_wait = kIndexBusyWait);

// Brings an open connection to the current schema; the caller closes it on failure. A database
// at the current version that has its tables is only read.
std::expected<void, IndexError> migrate_index_schema(sqlite3* conn);

// Deletes the database and its "-journal", "-wal" and "-shm" files; missing ones are skipped.
std::expected<void, IndexError> remove_index_db_files(const std::filesystem::path& db_path, Fs& fs);

}  // namespace mf
