#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/index/index_store.h"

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

    const std::filesystem::path& db_path() const { return path_; }

private:
    friend struct SqliteIndexAccess;

    SqliteIndex(sqlite3* conn, std::filesystem::path path, std::chrono::milliseconds busy_wait);

    std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load_once();

    // A prepared statement kept for the life of the connection, reset before it is handed out.
    std::expected<sqlite3_stmt*, std::string> cached(const char* sql);

    sqlite3* conn_;
    std::filesystem::path path_;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
    std::chrono::milliseconds busy_wait_;  // how long a batch waits for another writer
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
