#include "core/storage/recovery.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/base/sha256.h"
#include "core/base/ulid.h"
#include "core/base/utf8.h"
#include "core/platform/os_path.h"

namespace mf {

namespace {

constexpr std::uint32_t kFolderMode = 0700;
constexpr std::uint32_t kFileMode = 0600;

std::unexpected<RecoveryError> storage_error(std::string_view path, const std::error_code& ec) {
  return std::unexpected(RecoveryError::storage_at(path, ec));
}

// A new file of mode 0600 for writing; what has the name already (a temporary file left by an
// interrupted write) is replaced, never followed.
FsResult<int> create_replacing(Fs& fs, const std::string& path) {
  auto fd = fs.create_exclusive(path, kFileMode);
  if (!fd && is_errno(fd.error(), EEXIST)) {
    if (auto gone = fs.unlink(path); !gone) return std::unexpected(gone.error());
    fd = fs.create_exclusive(path, kFileMode);
  }
  return fd;
}

// mkdir -p with 0700 for every folder it creates; each new entry is flushed in its parent so the
// folder survives a crash once a record inside it is reported written.
FsStatus create_folder_all(Fs& fs, const std::string& path) {
  auto made = fs.mkdir(path, kFolderMode);
  if (!made && is_errno(made.error(), ENOENT) && path != "/") {
    if (auto up = create_folder_all(fs, os_parent(path)); !up) return up;
    made = fs.mkdir(path, kFolderMode);
  }
  if (made) return fs.fsync_dir(os_parent(path));
  if (is_errno(made.error(), EEXIST)) {
    auto st = fs.stat(path);
    if (st && st->type == FileType::Directory) return {};
  }
  return made;
}

void sort_summaries(std::vector<RecordSummary>& list) {
  std::stable_sort(list.begin(), list.end(), [](const RecordSummary& a, const RecordSummary& b) {
    if (a.created_ms != b.created_ms) return a.created_ms < b.created_ms;
    return a.id.str() < b.id.str();
  });
}

void append_document_summaries(const std::vector<StoredRecord>& records, const VaultPath& doc,
                               std::vector<RecordSummary>& out) {
  for (const auto& record : records) {
    if (record.meta.doc != doc.str()) continue;
    if (auto summary = summarize_record(record)) out.push_back(std::move(*summary));
  }
}

// The folder's complete records by document, as the index holds them.
RecoveryResult<RecordIndex::Documents> read_documents(Fs& fs, const std::string& folder) {
  auto records = list_folder_records(fs, folder);
  if (!records) return std::unexpected(std::move(records.error()));
  RecordIndex::Documents documents;
  for (StoredRecord& record : *records) {
    documents[record.meta.doc].push_back(IndexedRecord{std::move(record.id), record.meta.kind, record.meta.len,
                                                       record.meta.created_ms, record.meta.resolved_ms});
  }
  return documents;
}

// Runs `use` on the folder's records by document, from the index (reading the folder into it
// first when it is not held) or straight from the folder when the store has none. Answers the
// folder's listing error.
RecoveryResult<void> with_documents(const RecoveryStore& store, const std::string& folder,
                                    const std::function<void(RecordIndex::Documents&)>& use) {
  std::optional<RecoveryError> failure;
  auto read = [&]() -> std::optional<RecordIndex::Documents> {
    auto documents = read_documents(*store.fs, folder);
    if (!documents) {
      failure = std::move(documents.error());
      return std::nullopt;
    }
    return std::move(*documents);
  };
  if (store.index) {
    if (!store.index->with_folder(folder, read, use)) return std::unexpected(std::move(*failure));
    return {};
  }
  auto documents = read();
  if (!documents) return std::unexpected(std::move(*failure));
  use(*documents);
  return {};
}

// An adoption that was cut short between moving a record's body and its metadata leaves the body
// in the new folder and the metadata in the old one until the next adoption completes the move.
// Ids are unique, so a body of that id elsewhere with the recorded digest is the record's body.
std::optional<Bytes> read_body_elsewhere(const RecoveryStore& store, const std::string& home,
                                         const std::string& id, const std::string& sha256) {
  auto folders = list_vault_folders(*store.fs, store.root);
  if (!folders) return std::nullopt;
  for (const auto& folder : *folders) {
    if (folder == home) continue;
    std::string path = recovery_record_path(folder, id + ".bin");
    auto st = store.fs->lstat(path);
    if (!st || st->type != FileType::Regular) continue;
    auto bytes = store.fs->read_file(path);
    if (bytes && sha256_hex_of(*bytes) == sha256) return std::move(*bytes);
  }
  return std::nullopt;
}

// Whether a metadata text can describe an own save of the document. Without a backslash every
// JSON string in it is written out as it is, so such a record holds both strings literally; the
// texts that pass (and all with a backslash) are parsed. Most of a busy folder is ruled out here.
bool may_be_own_save_of(std::string_view text, std::string_view quoted_doc) {
  if (text.find('\\') != std::string_view::npos) return true;
  return text.find("\"own_save\"") != std::string_view::npos && text.find(quoted_doc) != std::string_view::npos;
}

// An own save of a document as the clean-up and the ordering of a new one see it.
struct OwnSaveRef {
  std::string id;
  std::int64_t created_ms = 0;
};

// The document's own saves in the folder, in listing order, read from the files without parsing
// the metadata that cannot be one. A missing folder holds none.
RecoveryResult<std::vector<OwnSaveRef>> read_own_saves_of(Fs& fs, const std::string& folder, const std::string& doc) {
  std::vector<OwnSaveRef> out;
  auto names = fs.read_dir(folder);
  if (!names) {
    if (is_errno(names.error(), ENOENT)) return out;
    return storage_error(folder, names.error());
  }
  const std::string quoted_doc = "\"" + doc + "\"";
  for (const auto& name : *names) {
    if (!is_valid_utf8(name) || !name.ends_with(".json")) continue;
    std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
    if (!is_ulid_text(stem)) continue;
    auto text = fs.read_file(recovery_record_path(folder, name));
    if (!text || !may_be_own_save_of(*text, quoted_doc)) continue;
    auto meta = parse_recovery_meta(*text);
    if (!meta || meta->kind != RecoveryKind::OwnSave || meta->doc != doc) continue;
    out.push_back(OwnSaveRef{std::string(stem), meta->created_ms});
  }
  return out;
}

// The same from the store's index, when it has one and the folder can be read.
RecoveryResult<std::vector<OwnSaveRef>> own_saves_of(const RecoveryStore& store, const std::string& folder,
                                                     const std::string& doc) {
  if (!store.index) return read_own_saves_of(*store.fs, folder, doc);
  std::vector<OwnSaveRef> out;
  auto listed = with_documents(store, folder, [&](RecordIndex::Documents& documents) {
    auto it = documents.find(doc);
    if (it == documents.end()) return;
    for (const IndexedRecord& record : it->second)
      if (record.kind == RecoveryKind::OwnSave) out.push_back(OwnSaveRef{record.id, record.created_ms});
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  return out;
}

void index_stored(const RecoveryStore& store, const std::string& folder, const std::string& id,
                  const RecoveryMeta& meta) {
  if (!store.index) return;
  store.index->if_held(folder, [&](RecordIndex::Documents& documents) {
    auto& records = documents[meta.doc];
    // A folder read while the record took its name has it already.
    for (const IndexedRecord& record : records)
      if (record.id == id) return;
    records.push_back(IndexedRecord{id, meta.kind, meta.len, meta.created_ms, meta.resolved_ms});
  });
}

void index_deleted(const RecoveryStore& store, const std::string& folder, const std::string& doc,
                   std::string_view id) {
  if (!store.index) return;
  store.index->if_held(folder, [&](RecordIndex::Documents& documents) {
    auto it = documents.find(doc);
    if (it == documents.end()) return;
    std::erase_if(it->second, [&](const IndexedRecord& record) { return record.id == id; });
    if (it->second.empty()) documents.erase(it);
  });
}

RecoveryResult<void> delete_own_saves(const RecoveryStore& store, const std::string& folder, const std::string& doc,
                                      const std::vector<OwnSaveRef>& records, std::string_view keep) {
  for (const auto& record : records) {
    if (record.id == keep) continue;
    if (auto gone = delete_recovery_record(*store.fs, folder, record.id); !gone) return gone;
    index_deleted(store, folder, doc, record.id);
  }
  return {};
}

// The next text after `id` in byte order within the ULID alphabet (the last digit counts up,
// carrying into the ones before it).
std::string ulid_after(std::string id) {
  static constexpr std::string_view kDigits = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  for (std::size_t i = id.size(); i-- > 0;) {
    auto up = std::upper_bound(kDigits.begin(), kDigits.end(), id[i]);
    if (up != kDigits.end()) {
      id[i] = *up;
      return id;
    }
    id[i] = kDigits.front();
  }
  return id;
}

// A new own save must sort after the document's earlier ones (by created_ms, then id) whatever
// the clock did, so that when two are found (a write cut short between storing the new one and
// dropping the old one) the newer is the one compared with the disk.
void order_after(std::int64_t& created_ms, std::string& id, const std::vector<OwnSaveRef>& earlier) {
  for (const auto& record : earlier) created_ms = std::max(created_ms, record.created_ms);
  for (const auto& record : earlier) {
    if (record.created_ms == created_ms && id <= record.id) id = ulid_after(record.id);
  }
}

RecoveryResult<RecoveryId> store_record(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                                        RecoveryKind kind, std::string_view bytes, std::int64_t now,
                                        std::string sha256, bool drop_earlier_own_saves = true) {
  Fs& fs = *store.fs;
  std::string folder = recovery_folder_for_key(store.root, key);
  if (auto made = create_folder_all(fs, folder); !made) return storage_error(folder, made.error());

  std::string id = new_ulid();
  // Earlier own saves that cannot be listed leave the new record unordered; it is still stored,
  // and the failure answered once it is.
  RecoveryResult<std::vector<OwnSaveRef>> earlier;
  if (kind == RecoveryKind::OwnSave) {
    earlier = own_saves_of(store, folder, doc.str());
    if (earlier) order_after(now, id, *earlier);
  }
  std::string body_path = recovery_record_path(folder, id + ".bin");
  if (auto written = write_synced_file(fs, body_path, bytes); !written)
    return storage_error(body_path, written.error());
  // The body's name must be durable before the metadata's name can be.
  if (auto synced = fs.fsync_dir(folder); !synced) return storage_error(folder, synced.error());

  RecoveryMeta meta;
  meta.version = 1;
  meta.kind = kind;
  meta.doc = doc.str();
  meta.len = bytes.size();
  meta.created_ms = now;
  meta.sha256 = std::move(sha256);
  auto written = write_recovery_meta(fs, folder, id, meta);
  // In place, the metadata names a listed record, whatever the folder's flush answered.
  if (written || fs.lstat(recovery_record_path(folder, id + ".json"))) index_stored(store, folder, id, meta);
  if (!written) return std::unexpected(written.error());

  if (!earlier) return std::unexpected(earlier.error());
  if (drop_earlier_own_saves) {
    if (auto dropped = delete_own_saves(store, folder, meta.doc, *earlier, id); !dropped)
      return std::unexpected(dropped.error());
  }
  return RecoveryId(std::move(id));
}

// One record of a batch on its way: the files it has open and the first error it met.
struct BatchRecord {
  const NewRecord* in = nullptr;
  std::string id;
  RecoveryMeta meta;
  RecoveryResult<std::vector<OwnSaveRef>> earlier;
  std::string body_path, tmp_path, json_path;
  int body_fd = -1, tmp_fd = -1;
  bool renamed = false;
  std::optional<RecoveryError> error;

  bool ok() const { return !error; }
  void fail(std::string_view path, const std::error_code& ec) {
    if (!error) error = RecoveryError::storage_at(path, ec);
  }
};

// Creates a file of the batch and writes its bytes; the descriptor stays open for the flush.
void write_unsynced(Fs& fs, BatchRecord& record, const std::string& path, std::string_view bytes, int& fd) {
  if (!record.ok()) return;
  auto made = create_replacing(fs, path);
  if (!made) return record.fail(path, made.error());
  fd = *made;
  if (auto written = fs.write_all(fd, bytes); !written) record.fail(path, written.error());
}

}  // namespace

std::vector<RecoveryResult<RecoveryId>> save_recovery_records(const RecoveryStore& store, std::string_view key,
                                                              const VaultPath& doc, std::span<const NewRecord> records,
                                                              std::vector<std::string>* removable,
                                                              const std::function<void()>* beside_final_flush) {
  Fs& fs = *store.fs;
  // What an earlier save left for later is done before these flushes: it would only slow them.
  if (store.index) store.index->wait_for_work();
  const std::int64_t now = store.clock->now_ms();
  const std::string folder = recovery_folder_for_key(store.root, key);
  std::vector<RecoveryResult<RecoveryId>> out;
  if (auto made = create_folder_all(fs, folder); !made) {
    for (std::size_t i = 0; i < records.size(); ++i) out.push_back(storage_error(folder, made.error()));
    return out;
  }

  std::vector<BatchRecord> batch(records.size());
  // Digests the caller did not bring are taken beside the writing of the bodies.
  std::vector<WorkBeside> digests;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const NewRecord& in = records[i];
    BatchRecord& record = batch[i];
    record.in = &in;
    record.id = new_ulid();
    record.meta = RecoveryMeta{1, in.kind, doc.str(), in.bytes.size(), now, std::nullopt, {}};
    if (in.digest) {
      record.meta.sha256 = sha256_hex(*in.digest);
    } else {
      digests.emplace_back([&record] {
        record.meta.sha256 = sha256_hex_of(record.in->bytes);
        return FsStatus{};
      });
    }
    if (in.kind == RecoveryKind::OwnSave) {
      record.earlier = own_saves_of(store, folder, record.meta.doc);
      if (record.earlier) order_after(record.meta.created_ms, record.id, *record.earlier);
    }
    record.body_path = recovery_record_path(folder, record.id + ".bin");
    record.tmp_path = recovery_record_path(folder, record.id + ".json.tmp");
    record.json_path = recovery_record_path(folder, record.id + ".json");
    write_unsynced(fs, record, record.body_path, in.bytes, record.body_fd);
  }
  for (WorkBeside& digest : digests) (void)digest.wait();
  for (BatchRecord& record : batch)
    write_unsynced(fs, record, record.tmp_path, serialize_recovery_meta(record.meta), record.tmp_fd);
  // Bodies of records whose metadata went before this batch: the folder's flush below makes that
  // removal durable, and they can go after it.
  std::vector<std::string> deferred = store.index ? store.index->take_deferred_bodies(folder) : std::vector<std::string>();

  // The bodies' and the metadata temps' bytes, and their names in the folder, must be durable
  // before any metadata takes its name; nothing orders these flushes among themselves.
  std::vector<std::function<FsStatus()>> flushes;
  std::vector<std::pair<BatchRecord*, const std::string*>> flushed;
  for (BatchRecord& record : batch) {
    if (!record.ok()) continue;
    for (auto [fd, path] : {std::pair{record.body_fd, &record.body_path}, std::pair{record.tmp_fd, &record.tmp_path}}) {
      flushes.push_back([&fs, fd] { return fs.fsync(fd); });
      flushed.emplace_back(&record, path);
    }
  }
  flushes.push_back([&fs, &folder] { return fs.fsync_dir(folder); });
  const std::vector<FsStatus> results = flush_together(flushes);
  for (std::size_t i = 0; i + 1 < results.size(); ++i)
    if (!results[i]) flushed[i].first->fail(*flushed[i].second, results[i].error());
  if (!results.back()) {
    for (auto& body : deferred) store.index->defer_body_removal(folder, std::move(body));
  } else if (removable) {
    for (auto& body : deferred) removable->push_back(std::move(body));
  } else {
    for (const auto& body : deferred) (void)fs.unlink(body);  // a body already gone is fine
  }
  for (BatchRecord& record : batch) {
    if (!results.back()) record.fail(folder, results.back().error());
    for (auto [fd, path] : {std::pair{record.body_fd, &record.body_path}, std::pair{record.tmp_fd, &record.tmp_path}}) {
      if (fd < 0) continue;
      if (auto closed = fs.close(fd); !closed) record.fail(*path, closed.error());
    }
  }

  bool any_renamed = false;
  for (BatchRecord& record : batch) {
    if (!record.ok()) continue;
    if (auto renamed = fs.rename(record.tmp_path, record.json_path); !renamed) {
      record.fail(record.json_path, renamed.error());
      continue;
    }
    record.renamed = any_renamed = true;
  }
  if (any_renamed) {
    std::optional<WorkBeside> beside;
    const bool all_renamed = std::all_of(batch.begin(), batch.end(), [](const BatchRecord& r) { return r.renamed; });
    if (beside_final_flush && all_renamed) beside.emplace([beside_final_flush] {
      (*beside_final_flush)();
      return FsStatus{};
    });
    auto synced = fs.fsync_dir(folder);
    if (beside) (void)beside->wait();
    for (BatchRecord& record : batch) {
      if (!record.renamed) continue;
      if (!synced) record.fail(folder, synced.error());
      // In place, the metadata names a listed record, whatever the folder's flush answered.
      index_stored(store, folder, record.id, record.meta);
    }
  }

  for (BatchRecord& record : batch) {
    if (record.ok() && record.in->kind == RecoveryKind::OwnSave) {
      if (!record.earlier) {
        record.error = record.earlier.error();
      } else if (!record.in->keep_earlier_own_saves) {
        if (auto dropped = delete_own_saves(store, folder, record.meta.doc, *record.earlier, record.id); !dropped)
          record.error = dropped.error();
      }
    }
    if (record.error) {
      out.push_back(std::unexpected(std::move(*record.error)));
    } else {
      out.push_back(RecoveryId(std::move(record.id)));
    }
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_scalar_lossy(text, pos);
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

std::string recovery_id_debug(const RecoveryId& id) { return "RecoveryId(" + debug_quoted(id.str()) + ")"; }

std::string display_recovery_error(const RecoveryError& error) {
  switch (error.kind) {
    case RecoveryError::Kind::NotFound:
      return "복구 데이터가 없다: " + recovery_id_debug(error.id);
    case RecoveryError::Kind::NotConflictCopy:
      return "충돌 보관본이 아니다: " + recovery_id_debug(error.id);
    case RecoveryError::Kind::Corrupt:
      return "복구 데이터가 손상되었다: " + recovery_id_debug(error.id);
    case RecoveryError::Kind::InvalidId:
      return "잘못된 복구 ID: " + recovery_id_debug(error.id);
    case RecoveryError::Kind::Storage:
      return "복구 저장소 오류: " + error.message;
  }
  return "복구 저장소 오류: " + error.message;
}

std::string error_text(const RecoveryError& error) { return display_recovery_error(error); }

RecoveryError RecoveryError::storage_at(std::string_view path, const std::error_code& ec) {
  return storage(fmt::format("{}: {}", path, os_error_text(ec)));
}

std::optional<RecordSummary> summarize_record(const StoredRecord& record) {
  auto doc = parse_vault_path(record.meta.doc);
  if (!doc) return std::nullopt;
  return RecordSummary{RecoveryId(record.id), std::move(*doc), record.meta.len,
                       record.meta.created_ms, record.meta.resolved_ms, record.meta.kind};
}

RecoveryResult<RecoveryStore> open_recovery_store(std::string_view path, Fs& fs, const Clock& clock) {
  if (path.empty())
    return std::unexpected(RecoveryError::storage(": cannot make an empty path absolute"));
  // ".." is kept: a link may make it mean something other than the textual parent.
  auto made_absolute = absolute_os_path(fs, path, DotDot::Keep);
  if (!made_absolute) return storage_error(path, made_absolute.error());
  const std::string& absolute = *made_absolute;
  if (auto made = create_folder_all(fs, absolute); !made) return storage_error(absolute, made.error());
  return RecoveryStore{absolute, &fs, &clock, RecordIndex::for_root(absolute)};
}

void forget_record_index(const RecoveryStore& store, std::string_view key) {
  if (store.index) store.index->forget(recovery_folder_for_key(store.root, key));
}

void preload_record_index(const RecoveryStore& store, std::string_view key) {
  if (!store.index) return;
  RecordIndex* index = store.index.get();  // the index waits for its work before it goes
  Fs* fs = store.fs;
  index->run_later([index, fs, folder = recovery_folder_for_key(store.root, key)] {
    auto read = [&]() -> std::optional<RecordIndex::Documents> {
      auto documents = read_documents(*fs, folder);
      if (!documents) return std::nullopt;  // the first load reads it again and meets the error
      return std::move(*documents);
    };
    (void)index->with_folder(folder, read, [](RecordIndex::Documents&) {});
  });
}

void forget_record_index(const RecoveryStore& store) {
  if (store.index) store.index->forget_all();
}

std::string recovery_record_path(std::string_view folder, std::string_view file_name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += file_name;
  return out;
}

std::string recovery_folder_for_key(std::string_view root, std::string_view key) {
  return recovery_record_path(root, sha256_hex_of(key).substr(0, 32));
}

bool is_vault_folder_name(std::string_view name) {
  return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

FsStatus write_synced_file(Fs& fs, const std::string& path, std::string_view bytes) {
  auto fd = create_replacing(fs, path);
  if (!fd) return std::unexpected(fd.error());
  FdGuard guard(fs, *fd);
  if (auto written = fs.write_all(guard.get(), bytes); !written) return written;
  if (auto synced = fs.fsync(guard.get()); !synced) return synced;
  return guard.close();
}

RecoveryResult<void> write_recovery_meta(Fs& fs, const std::string& folder, std::string_view id,
                                         const RecoveryMeta& meta) {
  std::string tmp = recovery_record_path(folder, fmt::format("{}.json.tmp", id));
  std::string target = recovery_record_path(folder, fmt::format("{}.json", id));
  if (auto written = write_synced_file(fs, tmp, serialize_recovery_meta(meta)); !written)
    return storage_error(tmp, written.error());
  if (auto renamed = fs.rename(tmp, target); !renamed) return storage_error(target, renamed.error());
  if (auto synced = fs.fsync_dir(folder); !synced) return storage_error(folder, synced.error());
  return {};
}

RecoveryResult<RecoveryMeta> read_recovery_meta(Fs& fs, const std::string& path) {
  auto text = fs.read_file(path);
  if (!text) return storage_error(path, text.error());
  auto meta = parse_recovery_meta(*text);
  if (!meta) return std::unexpected(RecoveryError::storage(fmt::format("{}: {}", path, meta.error())));
  return std::move(*meta);
}

RecoveryResult<void> delete_recovery_record(Fs& fs, const std::string& folder, std::string_view id) {
  std::string meta_path = recovery_record_path(folder, fmt::format("{}.json", id));
  std::string body_path = recovery_record_path(folder, fmt::format("{}.bin", id));
  if (auto gone = fs.unlink(meta_path); !gone) return storage_error(meta_path, gone.error());
  // The metadata must be gone for good before the body goes, or a crash could leave a listed
  // record without its body.
  if (auto synced = fs.fsync_dir(folder); !synced) return storage_error(folder, synced.error());
  if (auto gone = fs.unlink(body_path); !gone && !is_errno(gone.error(), ENOENT))
    return storage_error(body_path, gone.error());
  return {};
}

RecoveryResult<std::vector<std::string>> list_vault_folders(Fs& fs, const std::string& root) {
  auto names = fs.read_dir(root);
  if (!names) return storage_error(root, names.error());
  std::vector<std::string> folders;
  for (const auto& name : *names) {
    if (!is_vault_folder_name(name)) continue;
    std::string path = recovery_record_path(root, name);
    auto st = fs.lstat(path);
    if (!st) {
      if (is_errno(st.error(), ENOENT)) continue;
      return storage_error(root, st.error());
    }
    if (st->type == FileType::Directory) folders.push_back(std::move(path));
  }
  return folders;
}

RecoveryResult<std::vector<StoredRecord>> list_folder_records(Fs& fs, const std::string& folder) {
  auto names = fs.read_dir(folder);
  if (!names) {
    if (is_errno(names.error(), ENOENT)) return std::vector<StoredRecord>{};
    return storage_error(folder, names.error());
  }
  std::vector<StoredRecord> records;
  for (const auto& name : *names) {
    if (!is_valid_utf8(name) || !name.ends_with(".json")) continue;
    std::string_view stem = std::string_view(name).substr(0, name.size() - 5);
    if (!is_ulid_text(stem)) continue;
    auto meta = read_recovery_meta(fs, recovery_record_path(folder, name));
    if (!meta) continue;
    records.push_back(StoredRecord{std::string(stem), std::move(*meta)});
  }
  return records;
}

RecoveryResult<LocatedMeta> read_record_meta(const RecoveryStore& store, const RecoveryId& id) {
  if (!is_ulid_text(id.str())) return std::unexpected(RecoveryError::invalid_id(id));
  auto folders = list_vault_folders(*store.fs, store.root);
  if (!folders) return std::unexpected(folders.error());
  for (const auto& folder : *folders) {
    std::string path = recovery_record_path(folder, id.str() + ".json");
    auto st = store.fs->lstat(path);
    if (!st || st->type != FileType::Regular) continue;
    auto meta = read_recovery_meta(*store.fs, path);
    if (!meta) return std::unexpected(meta.error());
    return LocatedMeta{folder, std::move(*meta)};
  }
  return std::unexpected(RecoveryError::not_found(id));
}

RecoveryResult<RecoveryId> save_recovery_record(const RecoveryStore& store, std::string_view key,
                                                const VaultPath& doc, RecoveryKind kind,
                                                std::string_view bytes) {
  return save_recovery_record_at(store, key, doc, kind, bytes, store.clock->now_ms());
}

RecoveryResult<RecoveryId> save_recovery_record_at(const RecoveryStore& store, std::string_view key,
                                                   const VaultPath& doc, RecoveryKind kind,
                                                   std::string_view bytes, std::int64_t now) {
  return store_record(store, key, doc, kind, bytes, now, sha256_hex_of(bytes));
}

RecoveryResult<RecoveryId> save_recovery_record_digested(const RecoveryStore& store, std::string_view key,
                                                         const VaultPath& doc, RecoveryKind kind,
                                                         std::string_view bytes, const Sha256& digest) {
  return store_record(store, key, doc, kind, bytes, store.clock->now_ms(), sha256_hex(digest));
}


RecoveryResult<RecoveryId> save_own_save_keeping_earlier(const RecoveryStore& store, std::string_view key,
                                                         const VaultPath& doc, std::string_view bytes) {
  return store_record(store, key, doc, RecoveryKind::OwnSave, bytes, store.clock->now_ms(), sha256_hex_of(bytes),
                      false);
}

RecoveryResult<void> drop_other_own_saves(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                                          const std::optional<RecoveryId>& keep) {
  const std::string folder = recovery_folder_for_key(store.root, key);
  auto found = own_saves_of(store, folder, doc.str());
  if (!found) return std::unexpected(found.error());
  const std::string_view kept = keep ? std::string_view(keep->str()) : std::string_view();
  if (!store.index) return delete_own_saves(store, folder, doc.str(), *found, kept);
  // The metadata goes now; each body waits for the folder's next flush (save_recovery_records).
  for (const auto& record : *found) {
    if (record.id == kept) continue;
    const std::string meta_path = recovery_record_path(folder, record.id + ".json");
    if (auto gone = store.fs->unlink(meta_path); !gone) return storage_error(meta_path, gone.error());
    index_deleted(store, folder, doc.str(), record.id);
    store.index->defer_body_removal(folder, recovery_record_path(folder, record.id + ".bin"));
  }
  return {};
}

void finish_save_later(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                       std::optional<std::optional<RecoveryId>> drop_own_saves_but,
                       std::vector<std::string> removable) {
  Fs& fs = *store.fs;
  const std::string folder = recovery_folder_for_key(store.root, key);
  std::vector<OwnSaveRef> dropped;
  if (drop_own_saves_but) {
    auto found = own_saves_of(store, folder, doc.str());
    const std::string_view kept = *drop_own_saves_but ? std::string_view((*drop_own_saves_but)->str()) : "";
    if (found) {
      for (auto& record : *found)
        if (record.id != kept) dropped.push_back(std::move(record));
    }
  }
  if (!store.index) {
    (void)delete_own_saves(store, folder, doc.str(), dropped, "");
    for (const auto& body : removable) (void)fs.unlink(body);
    return;
  }
  if (dropped.empty() && removable.empty()) return;
  // The index no longer has them: the next save finds the new own save alone. Should the process
  // end before the files go, the earlier own save sorts before the new one and the next save (or
  // retention) drops it.
  for (const auto& record : dropped) index_deleted(store, folder, doc.str(), record.id);
  RecordIndex* index = store.index.get();
  index->run_later([&fs, index, folder, dropped = std::move(dropped), removable = std::move(removable)] {
    for (const auto& body : removable) (void)fs.unlink(body);  // a body already gone is fine
    for (const auto& record : dropped) {
      // The body goes once the folder's next flush has made the metadata's removal durable.
      if (auto gone = fs.unlink(recovery_record_path(folder, record.id + ".json")); !gone) {
        index->forget_now(folder);  // what the folder holds is read afresh
        continue;
      }
      index->defer_body_removal(folder, recovery_record_path(folder, record.id + ".bin"));
    }
  });
}

void wait_for_store_work(const RecoveryStore& store) {
  if (store.index) store.index->wait_for_work();
}

RecoveryResult<void> resolve_recovery_record(const RecoveryStore& store, const RecoveryId& id) {
  return resolve_recovery_record_at(store, id, store.clock->now_ms());
}

RecoveryResult<void> resolve_recovery_record_at(const RecoveryStore& store, const RecoveryId& id,
                                                std::int64_t now) {
  auto located = read_record_meta(store, id);
  if (!located) return std::unexpected(located.error());
  if (located->meta.kind == RecoveryKind::RecoveryPoint)
    return std::unexpected(RecoveryError::not_conflict_copy(id));
  if (located->meta.resolved_ms) return {};
  located->meta.resolved_ms = now;
  auto written = write_recovery_meta(*store.fs, located->folder, id.str(), located->meta);
  if (store.index) {
    // What the folder now holds: after a failure, the new metadata only if the rename happened.
    std::optional<std::int64_t> resolved = now;
    if (!written) {
      auto held = read_recovery_meta(*store.fs, recovery_record_path(located->folder, id.str() + ".json"));
      resolved = held ? held->resolved_ms : std::nullopt;
    }
    store.index->if_held(located->folder, [&](RecordIndex::Documents& documents) {
      auto it = documents.find(located->meta.doc);
      if (it == documents.end()) return;
      for (IndexedRecord& record : it->second)
        if (record.id == id.str()) record.resolved_ms = resolved;
    });
  }
  return written;
}

RecoveryResult<Bytes> read_recovery_body(const RecoveryStore& store, const RecoveryId& id) {
  auto located = read_record_meta(store, id);
  if (!located) return std::unexpected(located.error());
  std::string body_path = recovery_record_path(located->folder, id.str() + ".bin");
  auto bytes = store.fs->read_file(body_path);
  if (!bytes && is_errno(bytes.error(), ENOENT)) {
    if (auto moved = read_body_elsewhere(store, located->folder, id.str(), located->meta.sha256))
      return std::move(*moved);
  }
  if (!bytes) return storage_error(body_path, bytes.error());
  if (sha256_hex_of(*bytes) != located->meta.sha256) return std::unexpected(RecoveryError::corrupt(id));
  return std::move(*bytes);
}

RecoveryResult<std::vector<RecordSummary>> list_document_records(const RecoveryStore& store,
                                                                 std::string_view key,
                                                                 const VaultPath& doc) {
  std::vector<RecordSummary> out;
  auto listed = with_documents(store, recovery_folder_for_key(store.root, key), [&](RecordIndex::Documents& documents) {
    auto it = documents.find(doc.str());
    if (it == documents.end()) return;
    for (const IndexedRecord& record : it->second)
      out.push_back(RecordSummary{RecoveryId(record.id), doc, record.len, record.created_ms, record.resolved_ms,
                                  record.kind});
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  sort_summaries(out);
  return out;
}

RecoveryResult<std::vector<RecordSummary>> list_records_elsewhere(const RecoveryStore& store,
                                                                  std::string_view key,
                                                                  const VaultPath& doc) {
  std::string own = recovery_folder_for_key(store.root, key);
  auto folders = list_vault_folders(*store.fs, store.root);
  if (!folders) return std::unexpected(folders.error());
  std::vector<RecordSummary> out;
  for (const auto& folder : *folders) {
    if (folder == own) continue;
    auto records = list_folder_records(*store.fs, folder);
    if (!records) return std::unexpected(records.error());
    append_document_summaries(*records, doc, out);
  }
  sort_summaries(out);
  return out;
}

RecoveryResult<void> adopt_recovery_folder(const RecoveryStore& store, std::string_view from_key,
                                           std::string_view to_key) {
  Fs& fs = *store.fs;
  std::string old_folder = recovery_folder_for_key(store.root, from_key);
  std::string new_folder = recovery_folder_for_key(store.root, to_key);
  if (old_folder == new_folder) return {};
  // Both folders are read afresh when next asked for, however far the adoption got.
  struct Forget {
    const RecoveryStore& store;
    std::string_view from, to;
    ~Forget() {
      forget_record_index(store, from);
      forget_record_index(store, to);
    }
  } forget{store, from_key, to_key};
  auto old_st = fs.lstat(old_folder);
  if (!old_st || old_st->type != FileType::Directory) return {};

  auto new_st = fs.lstat(new_folder);
  if (!new_st && is_errno(new_st.error(), ENOENT)) {
    // One rename moves every record whole: moving file by file could leave a body in one folder
    // and its metadata in the other if the process died in between.
    auto moved = move_no_replace(fs, old_folder, new_folder);
    if (moved) {
      if (auto synced = fs.fsync_dir(store.root); !synced) return storage_error(store.root, synced.error());
      return {};
    }
    if (!is_errno(moved.error(), EEXIST) && !is_errno(moved.error(), ENOTEMPTY))
      return storage_error(old_folder, moved.error());
    // The target appeared meanwhile: merge file by file below.
  }

  if (auto made = create_folder_all(fs, new_folder); !made) return storage_error(new_folder, made.error());
  auto records = list_folder_records(fs, old_folder);
  if (!records) return std::unexpected(records.error());
  for (const auto& record : *records) {
    for (std::string_view ext : {"bin", "json"}) {
      std::string name = fmt::format("{}.{}", record.id, ext);
      std::string source = recovery_record_path(old_folder, name);
      std::string target = recovery_record_path(new_folder, name);
      auto st = fs.lstat(source);
      if (!st || st->type != FileType::Regular) continue;
      auto moved = move_no_replace(fs, source, target);
      if (!moved && !is_errno(moved.error(), EEXIST)) return storage_error(source, moved.error());
    }
  }
  if (auto synced = fs.fsync_dir(new_folder); !synced) return storage_error(new_folder, synced.error());
  if (auto synced = fs.fsync_dir(old_folder); !synced) return storage_error(old_folder, synced.error());
  (void)fs.rmdir(old_folder);
  return {};
}

}  // namespace mf
