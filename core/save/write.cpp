#include "core/save/write.h"

#include <functional>
#include <thread>
#include <vector>

#include "core/base/utf8.h"
#include "core/save/lost_lines.h"
#include "core/storage/flush_together.h"

namespace mf {

namespace {

SaveResult<RecoveryId> store_conflict_copy(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                                           std::string_view bytes) {
  auto id = save_recovery_record(store, key, doc, RecoveryKind::ConflictCopy, bytes);
  if (!id) return std::unexpected(SaveError::recovery(std::move(id.error())));
  return std::move(*id);
}

// The user's bytes are kept before the answer says the file changed or vanished.
SaveError conflict_with_copy(const RecoveryStore& store, std::string_view key, const VaultPath& doc,
                             std::string_view bytes, const std::optional<Bytes>& found) {
  auto copy = store_conflict_copy(store, key, doc, bytes);
  if (!copy) return std::move(copy.error());
  std::optional<Sha256> found_digest;
  if (found) found_digest = content_sha256(*found);
  return SaveError::conflict(std::move(*copy), found_digest);
}

// A save of a large note holds half a gigabyte of buffers at its end (both reads of the note, the
// new bytes, the own save's record, the text it replaced); unmapping them takes longer than the
// answer should wait, so they are let go on a thread of their own.
constexpr std::size_t kLetGoLaterBytes = 64u << 20;

void let_go_later(std::vector<std::string> buffers) {
  std::size_t bytes = 0;
  for (const auto& buffer : buffers) bytes += buffer.capacity();
  if (bytes < kLetGoLaterBytes) return;
  std::thread([held = std::move(buffers)] {}).detach();
}

}  // namespace

StorageResult<std::optional<Bytes>> read_file_if_exists(const VaultStorage& storage, const VaultPath& path) {
  auto bytes = storage.read_vault_file(path);
  if (bytes) return std::optional<Bytes>(std::move(*bytes));
  if (bytes.error().kind == StorageError::Kind::NotFound) return std::optional<Bytes>();
  return std::unexpected(std::move(bytes.error()));
}

Bytes encode_document_text(const DocumentState& document, std::string_view text,
                           std::optional<LineEnding> fallback) {
  if (const auto* editable = document.content.editable()) return encode_with_line_endings(*editable, text, fallback);
  return Bytes(text);
}

SaveResult<void> recheck_disk_before_replace(const RecoveryStore& store, std::string_view key,
                                             const DocumentState& document,
                                             const std::optional<Bytes>& now_disk, std::string_view bytes) {
  if (now_disk && content_sha256(*now_disk) == document.disk_sha256) return {};
  return std::unexpected(conflict_with_copy(store, key, document.path, bytes, now_disk));
}

SaveResult<WriteOutcome> write_document(const VaultStorage& storage, const RecoveryStore& store,
                                        std::string_view key, DocumentState& document,
                                        const SaveRequest& request) {
  const VaultPath& path = document.path;
  const auto* editable = document.content.editable();
  if (editable == nullptr) return std::unexpected(SaveError::read_only(*document.content.read_only_reason()));
  if (!storage.may_touch_path(path)) return std::unexpected(SaveError::read_only(ReadOnlyReason::StorageCannotModify));
  if (request.text == editable->text) return WriteOutcome{};

  // The first read of the disk, the check of the new text (the document's own text is valid
  // UTF-8 by being editable), its encoding and its own-save record need nothing of each other:
  // they run side by side. The digest of the new bytes is taken beside the rest of the save.
  StorageResult<std::optional<Bytes>> disk = std::optional<Bytes>();
  Sha256 disk_digest{};
  bool text_is_utf8 = false;
  EncodedText encoded;
  std::string own_body;
  {
    WorkBeside reading([&] {
      disk = read_file_if_exists(storage, path);
      if (disk && *disk) disk_digest = content_sha256(**disk);
      return FsStatus{};
    });
    WorkBeside checking([&] {
      text_is_utf8 = is_valid_utf8(request.text);
      return FsStatus{};
    });
    std::optional<WorkBeside> recording;
    if (request.own_save) recording.emplace([&] {
      own_body = write_own_save_body(editable->text, request.text, true);
      return FsStatus{};
    });
    encoded = encode_text(*editable, request.text, request.fallback_eol, true);
  }
  if (!text_is_utf8) {
    encoded.decoded.reset();
    if (request.own_save) own_body = write_own_save_body(editable->text, request.text, false);
  }
  const Bytes& bytes = encoded.bytes;
  Sha256 new_digest{};
  WorkBeside digesting([&] {
    new_digest = content_sha256(bytes);
    return FsStatus{};
  });

  // First check: the disk still holds the version this session knows.
  if (!disk) return std::unexpected(SaveError::storage(std::move(disk.error())));
  if (!*disk) return std::unexpected(conflict_with_copy(store, key, path, bytes, *disk));
  if (disk_digest != document.disk_sha256) return std::unexpected(conflict_with_copy(store, key, path, bytes, *disk));

  // The recovery point and the own save are stored together, in place before anything of the vault
  // is written and durable before the swap. The own save goes in before the swap: whenever the new bytes are in place it describes
  // them, and a write cut short before its swap leaves the text it was writing as the newest own
  // save, which the next load finds lost. The document's earlier own save stays until the swap is
  // done, and a write that fails resolves the new one, so the earlier one is compared again.
  std::vector<NewRecord> records;
  if (request.recovery_point) records.push_back(NewRecord{RecoveryKind::RecoveryPoint, **disk, disk_digest, false});
  if (request.own_save) records.push_back(NewRecord{RecoveryKind::OwnSave, own_body, std::nullopt, true});
  // The temp sibling is written and flushed once both records are in place, beside the store
  // folder's flush that makes them durable: the swap needs both, and nothing orders the two among
  // themselves. A point that fails there takes the temp away again. Removals the store's flush
  // allowed wait until the save's durable steps are done.
  std::vector<std::string> removable;
  StorageResult<PendingReplace> pending = std::unexpected(StorageError{});
  bool temp_written = false;
  const std::function<void()> write_temp = [&] {
    pending = storage.write_temp_file(path, bytes);
    temp_written = true;
  };
  std::vector<RecoveryResult<RecoveryId>> stored;
  if (!records.empty()) stored = save_recovery_records(store, key, path, records, &removable, &write_temp);
  std::optional<RecoveryId> point, own;
  if (request.own_save && stored.back()) own = std::move(*stored.back());
  auto failed = [&](SaveError error) -> SaveResult<WriteOutcome> {
    if (own) (void)resolve_recovery_record(store, *own);
    finish_save_later(store, key, path, std::nullopt, std::move(removable));
    return std::unexpected(std::move(error));
  };
  if (request.recovery_point && !stored.front()) {
    if (pending) (void)storage.delete_temp_file(*pending);
    return failed(SaveError::recovery(std::move(stored.front().error())));
  }
  if (request.recovery_point) point = std::move(*stored.front());
  if (!temp_written) write_temp();  // no records, or an own save that failed
  if (!pending) return failed(SaveError::storage(std::move(pending.error())));

  // Second check, just before the swap: another program may have written meanwhile.
  auto now_disk = read_file_if_exists(storage, path);
  if (!now_disk) {
    (void)storage.delete_temp_file(*pending);
    return failed(SaveError::storage(std::move(now_disk.error())));
  }
  // The same bytes as at the first check need no digest.
  const bool unchanged = *now_disk && **now_disk == **disk;
  if (auto same = unchanged ? SaveResult<void>{} : recheck_disk_before_replace(store, key, document, *now_disk, bytes);
      !same) {
    (void)storage.delete_temp_file(*pending);
    return failed(std::move(same.error()));
  }

  // The swap normally displaces the version both checks read. Another program's version that took
  // its place in between is kept as a conflict copy before the displaced bytes are removed; when
  // that fails they stay under the temp name, for the opening sweep.
  auto keep_displaced = [&](const PendingReplace& done) {
    auto displaced = storage.read_vault_file(done.temp);
    if (!displaced) return displaced.error().kind == StorageError::Kind::NotFound;
    return *displaced == **disk || store_conflict_copy(store, key, path, *displaced).has_value();
  };
  auto replaced = storage.replace_from_temp(*pending, keep_displaced);
  if (!replaced) {
    auto target = storage.vault_file_metadata(path);
    if (!target && target.error().kind == StorageError::Kind::NotFound) {
      // The temp sibling now holds the only copy of the new text, and a sweep may remove it once
      // the note reappears: keep the bytes in the store as well.
      (void)store_conflict_copy(store, key, path, bytes);
      return failed(SaveError::replace_incomplete(pending->temp, std::move(replaced.error())));
    }
    (void)storage.delete_temp_file(*pending);
    return failed(SaveError::storage(std::move(replaced.error())));
  }

  // The swap is done: the earlier own save goes (without a new one it no longer describes the disk
  // either: none stays), after the answer, with what else the store may now remove.
  finish_save_later(store, key, path,
                    request.own_save ? std::optional<std::optional<RecoveryId>>(own) : std::nullopt,
                    std::move(removable));

  (void)digesting.wait();
  WriteOutcome out;
  out.kind = WriteOutcome::Kind::Written;
  out.point = std::move(point);
  out.sha256 = new_digest;
  document.disk_sha256 = out.sha256;
  // The document holds exactly what the file holds; the encoding knows it without decoding.
  DecodedText replaced_text =
      std::exchange(document.content, encoded.decoded ? DecodedText{std::move(*encoded.decoded)} : decode_text(bytes));
  std::vector<std::string> buffers;
  buffers.push_back(std::move(**disk));
  if (*now_disk) buffers.push_back(std::move(**now_disk));
  buffers.push_back(std::move(own_body));
  buffers.push_back(std::move(encoded.bytes));
  if (auto* old_text = std::get_if<DecodedText::Editable>(&replaced_text.value)) buffers.push_back(std::move(old_text->text));
  let_go_later(std::move(buffers));
  return out;
}

}  // namespace mf
