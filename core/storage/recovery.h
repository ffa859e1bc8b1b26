#pragma once

// The recovery store: versions of notes kept outside the vault, on this computer only. One folder
// per vault key under the store root, two files per record ("{id}.bin" the body, "{id}.json" its
// metadata, "{id}.json.tmp" while the metadata is written). Records live in the files, so they
// outlive the process and are shared by all windows; what the folders hold is also kept in memory
// (record_index.h), and the removals a save leaves behind run after its answer.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/bytes.h"
#include "core/base/clock.h"
#include "core/base/sha256.h"
#include "core/platform/fs.h"
#include "core/storage/recovery_meta.h"
#include "core/storage/flush_together.h"
#include "core/storage/record_index.h"
#include "core/vault/path.h"

namespace mf {

// The identity of a record: the text of a ULID. It may hold any text when it comes from outside
// (InvalidId carries such a text).
class RecoveryId {
 public:
  RecoveryId() = default;
  explicit RecoveryId(std::string text) : text_(std::move(text)) {}
  const std::string& str() const { return text_; }
  friend bool operator==(const RecoveryId&, const RecoveryId&) = default;
  friend auto operator<=>(const RecoveryId&, const RecoveryId&) = default;

 private:
  std::string text_;
};

// The form the error texts show: RecoveryId("…"), the text quoted with backslash escapes.
std::string recovery_id_debug(const RecoveryId& id);

// A text in double quotes with the escapes of a debug rendering (\" \\ \n \r \t \0, \u{..} for
// other control characters).
std::string debug_quoted(std::string_view text);

struct RecoveryError {
  enum class Kind { NotFound, NotConflictCopy, Corrupt, InvalidId, Storage };

  Kind kind = Kind::Storage;
  RecoveryId id;        // all kinds but Storage
  std::string message;  // Storage: "{path}: {error}"

  static RecoveryError not_found(RecoveryId id) { return {Kind::NotFound, std::move(id), {}}; }
  static RecoveryError not_conflict_copy(RecoveryId id) {
    return {Kind::NotConflictCopy, std::move(id), {}};
  }
  static RecoveryError corrupt(RecoveryId id) { return {Kind::Corrupt, std::move(id), {}}; }
  static RecoveryError invalid_id(RecoveryId id) { return {Kind::InvalidId, std::move(id), {}}; }
  static RecoveryError storage(std::string message) { return {Kind::Storage, {}, std::move(message)}; }
  // Storage with "{path}: {the system's error text}".
  static RecoveryError storage_at(std::string_view path, const std::error_code& ec);

  friend bool operator==(const RecoveryError&, const RecoveryError&) = default;
};

// The Korean text of the error.
std::string display_recovery_error(const RecoveryError& error);
std::string error_text(const RecoveryError& error);

template <class T>
using RecoveryResult = std::expected<T, RecoveryError>;

// One record as found in a vault folder: the metadata file's name without ".json", and its content.
struct StoredRecord {
  std::string id;
  RecoveryMeta meta;
};

// A record as document lists and retention see it.
struct RecordSummary {
  RecoveryId id;
  VaultPath doc;
  std::uint64_t len = 0;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> resolved_ms;
  RecoveryKind kind = RecoveryKind::RecoveryPoint;

  friend bool operator==(const RecordSummary&, const RecordSummary&) = default;
};

// None when the record's doc is not a valid vault path: such a record is in no list.
std::optional<RecordSummary> summarize_record(const StoredRecord& record);

// The store root (absolute) and the seams it works through. Sessions hold copies. A store from
// open_recovery_store shares the index of its root's records with every other one; without an
// index every call reads the folders.
struct RecoveryStore {
  std::string root;
  Fs* fs = &default_fs();
  const Clock* clock = &system_clock();
  std::shared_ptr<RecordIndex> index = nullptr;
};

// ---- Operations for the rest of the program ----

// Refuses an empty path, makes it absolute against the working folder and creates it with its
// missing parents (0700).
RecoveryResult<RecoveryStore> open_recovery_store(std::string_view path, Fs& fs = default_fs(),
                                                  const Clock& clock = system_clock());

// The index reads the vault folder of `key` (or every folder) afresh when next asked: at the
// opening of a vault or file, after adoption and retention.
void forget_record_index(const RecoveryStore& store, std::string_view key);
// Reads the vault folder of `key` into the index on a worker, ahead of the first load or save
// that needs it (which waits for it rather than reading the folder again).
void preload_record_index(const RecoveryStore& store, std::string_view key);
void forget_record_index(const RecoveryStore& store);

// Stores a record and returns its id only once the record is complete on disk: body flushed, then
// metadata written to its temporary name, flushed and renamed into place, then the folder flushed.
// An own save removes every earlier own save of the same document.
RecoveryResult<RecoveryId> save_recovery_record(const RecoveryStore& store, std::string_view key,
                                                const VaultPath& doc, RecoveryKind kind,
                                                std::string_view bytes);
RecoveryResult<RecoveryId> save_recovery_record_at(const RecoveryStore& store, std::string_view key,
                                                   const VaultPath& doc, RecoveryKind kind,
                                                   std::string_view bytes, std::int64_t now);
// The same for bytes whose digest the caller has computed already (content_sha256 of `bytes`).
RecoveryResult<RecoveryId> save_recovery_record_digested(const RecoveryStore& store, std::string_view key,
                                                         const VaultPath& doc, RecoveryKind kind,
                                                         std::string_view bytes, const Sha256& digest);

// One record of save_recovery_records.
struct NewRecord {
  RecoveryKind kind = RecoveryKind::RecoveryPoint;
  std::string_view bytes;
  std::optional<Sha256> digest;         // content_sha256 of bytes, when the caller has it
  bool keep_earlier_own_saves = false;  // an own save that leaves the document's earlier ones
};

// Several records of one document stored together, each as save_recovery_record would store it
// (each answer names a complete record), with the work no order binds done side by side: bodies
// and metadata temps are written (digests taken beside the writing), flushed with the folder, the
// metadata put in place and the folder flushed once more. A record that fails leaves the others
// to succeed. The folder's flush also lets the bodies that drop_other_own_saves left go: handed
// to the caller in `removable` when given (for finish_save_later, once its own durable steps are
// done), removed before the answer without. `beside_final_flush`, when given, runs on a worker
// beside the folder's last flush once every record's metadata is in place (not at all otherwise).
std::vector<RecoveryResult<RecoveryId>> save_recovery_records(const RecoveryStore& store, std::string_view key,
                                                              const VaultPath& doc, std::span<const NewRecord> records,
                                                              std::vector<std::string>* removable = nullptr,
                                                              const std::function<void()>* beside_final_flush = nullptr);

// What a save leaves for after its durable steps, off its path: the document's own saves other
// than the one given are dropped (drop_other_own_saves, when asked), and the `removable` bodies
// removed. The index forgets the dropped records at once; their files go on a worker, waited for
// by the next records' flushes (save_recovery_records), a folder read afresh and the index's end.
// Without an index all of it happens before the call returns.
void finish_save_later(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                       std::optional<std::optional<RecoveryId>> drop_own_saves_but,
                       std::vector<std::string> removable);
// Waits until the work finish_save_later left is done.
void wait_for_store_work(const RecoveryStore& store);

// An own save stored as save_recovery_record stores it, but the document's earlier own saves stay
// until drop_other_own_saves: a write records what it is about to write before it swaps, and the
// earlier own save keeps describing the disk until the swap is done. The new record sorts after
// the earlier ones (by created_ms, then id) whatever the clock did.
RecoveryResult<RecoveryId> save_own_save_keeping_earlier(const RecoveryStore& store, std::string_view key,
                                                         const VaultPath& doc, std::string_view bytes);
// Removes the document's own saves other than `keep` (every one without it). With an index the
// bodies go only after the folder's next flush (the next save_recovery_records); until then
// they are leftovers, which retention also removes.
RecoveryResult<void> drop_other_own_saves(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                                          const std::optional<RecoveryId>& keep);

// Marks a conflict copy or own save resolved (once; the first time is kept). The id may lie in any
// vault folder. A recovery point is refused with NotConflictCopy.
RecoveryResult<void> resolve_recovery_record(const RecoveryStore& store, const RecoveryId& id);
RecoveryResult<void> resolve_recovery_record_at(const RecoveryStore& store, const RecoveryId& id,
                                                std::int64_t now);

// The body, checked against its digest (Corrupt when it does not match).
RecoveryResult<Bytes> read_recovery_body(const RecoveryStore& store, const RecoveryId& id);

// Every record of the document in this vault's folder (all kinds, resolved included), by
// created_ms then id ascending. The path is compared byte for byte.
RecoveryResult<std::vector<RecordSummary>> list_document_records(const RecoveryStore& store,
                                                                 std::string_view key,
                                                                 const VaultPath& doc);

// The same path's records in every other vault folder, in the same order.
RecoveryResult<std::vector<RecordSummary>> list_records_elsewhere(const RecoveryStore& store,
                                                                  std::string_view key,
                                                                  const VaultPath& doc);

// Moves the records kept under one key into the folder of another, never replacing a file. When
// the target folder does not exist the whole folder moves in one rename.
RecoveryResult<void> adopt_recovery_folder(const RecoveryStore& store, std::string_view from_key,
                                           std::string_view to_key);

// ---- Operations inside the store, also used by retention ----

// The root joined with the first 32 hex digits of the key's SHA-256. Creates nothing.
std::string recovery_folder_for_key(std::string_view root, std::string_view key);

// Exactly 32 characters, each 0-9 or a-f.
bool is_vault_folder_name(std::string_view name);

// The root's entries that are real folders (not links) with a vault folder name, as full paths in
// listing order. A missing root is an error.
RecoveryResult<std::vector<std::string>> list_vault_folders(Fs& fs, const std::string& root);

// The folder's complete, readable records in listing order: "{ULID}.json" entries whose metadata
// parses. Unreadable ones are skipped. A missing folder gives an empty list.
RecoveryResult<std::vector<StoredRecord>> list_folder_records(Fs& fs, const std::string& folder);

struct LocatedMeta {
  std::string folder;
  RecoveryMeta meta;
};

// Finds the id's metadata in whichever vault folder holds it (the first in listing order).
RecoveryResult<LocatedMeta> read_record_meta(const RecoveryStore& store, const RecoveryId& id);

RecoveryResult<RecoveryMeta> read_recovery_meta(Fs& fs, const std::string& path);

// Writes "{id}.json.tmp", flushes it, renames it over "{id}.json" and flushes the folder: a reader
// sees the previous or the new metadata, never a part.
RecoveryResult<void> write_recovery_meta(Fs& fs, const std::string& folder, std::string_view id,
                                         const RecoveryMeta& meta);

// Creates the file (replacing one of that name) with mode 0600, writes all bytes, flushes, closes.
FsStatus write_synced_file(Fs& fs, const std::string& path, std::string_view bytes);

// Removes the metadata file (its absence is an error), makes that durable, then removes the body
// (its absence is fine). The id is not checked.
RecoveryResult<void> delete_recovery_record(Fs& fs, const std::string& folder, std::string_view id);

std::string recovery_record_path(std::string_view folder, std::string_view file_name);

}  // namespace mf
