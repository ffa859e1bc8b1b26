/*
 * Handles an open note whose file another program has changed, deleted or moved. The session's
 * `disk_sha256` is the reference throughout: a file whose bytes have that digest counts as the
 * known version. Checking reports a difference without adopting it, reloading goes through
 * `load_document`, and overwriting writes against a fresh read of the disk. Text that a reload
 * would discard is stored as a recovery record first, and records are marked resolved once the
 * choice they were kept for has been carried out.
 */
#include "core/save/external.h"

#include <utility>
#include <vector>

#include "core/base/name_key.h"
#include "core/save/line_ending.h"
#include "core/session/listing.h"
#include "core/save/lost.h"
#include "core/save/write.h"

namespace mf {

namespace {

// Guards each use of `session.document` below: the state must name a document and the optional
// must hold one.
bool has_document(const WindowSession& session) {
  return session.doc_state != DocState::NoDocument && session.document.has_value();
}

// Best effort: a record that cannot be marked is skipped, and the reload or overwrite goes on.
void resolve_all(const WindowSession& session, const std::vector<RecoveryId>& ids) {
  for (const RecoveryId& id : ids) (void)resolve_recovery_record(session.recovery_store, id);
}

// Needs an open document, since the text is encoded by that document's rules and filed under its
// path. The id is returned so the caller can resolve the copy once the reload may go ahead.
SaveResult<RecoveryId> store_unsaved_text(const WindowSession& session, std::string_view text) {
  const DocumentState& document = *session.document;
  const Bytes bytes = encode_document_text(document, text, std::nullopt);
  auto id = save_recovery_record(session.recovery_store, session.vault_key, document.path,
                                 RecoveryKind::ConflictCopy, bytes);
  if (!id) return std::unexpected(SaveError::recovery(std::move(id.error())));
  return std::move(*id);
}

}  // namespace

StorageResult<ExternalCheck> check_external_core(WindowSession& session, std::string_view text) {
  // A pending conflict already waits for the user's choice, so the file is not even read.
  if (!has_document(session) || session.pending_conflict) return ExternalCheck::skipped();
  const DocumentState& document = *session.document;
  const bool edited = text != document.content.text();

  auto bytes = session.storage.read_vault_file(document.path);
  if (!bytes) {
    // A vanished file is an answer for the page, not an error; other read failures are passed on.
    if (bytes.error().kind == StorageError::Kind::NotFound) return ExternalCheck::missing(edited);
    return std::unexpected(std::move(bytes.error()));
  }
  // Comparing digests instead of times means a file rewritten with identical bytes is unchanged,
  // even while the page has edits.
  if (content_sha256(*bytes) == document.disk_sha256) return ExternalCheck::unchanged();

  // Detection waits until the page shows the session's own text, and an edit already pending is
  // not replaced. The document itself stays as it was, so later checks compare with the same
  // version.
  if (!edited && document.content.editable() && !session.pending_lost_edit) {
    DecodedText disk = decode_text(*bytes);
    if (const auto* editable = disk.editable())
      session.pending_lost_edit = detect_lost_edit(session, document.path, editable->text);
  }
  return ExternalCheck::changed(edited, session.pending_lost_edit.has_value());
}

SaveResult<std::optional<OpenedDocument>> reload_if_untouched_core(WindowSession& session, std::string_view text) {
  // Typing since the last known version, or an open conflict, rules out a silent reload; an empty
  // result means that nothing was reloaded.
  if (!has_document(session) || session.pending_conflict || text != session.document->content.text())
    return std::optional<OpenedDocument>();
  const VaultPath path = session.document->path;
  auto bytes = session.storage.read_vault_file(path);
  if (!bytes) {
    // The note stays open when its file is gone; closing it is left to `reload_from_disk_core`.
    if (bytes.error().kind == StorageError::Kind::NotFound) return std::optional<OpenedDocument>();
    return std::unexpected(SaveError::storage(std::move(bytes.error())));
  }
  if (content_sha256(*bytes) == session.document->disk_sha256) return std::optional<OpenedDocument>();
  // Reads the file again, so the version adopted and its digest come from one read, even if the
  // file changed after the comparison above.
  auto loaded = load_document(session, path);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::optional<OpenedDocument>(std::move(*loaded));
}

SaveResult<std::optional<OpenedDocument>> reload_from_disk_core(WindowSession& session, std::string_view text) {
  // Dropped before the first exit, so it happens even when no document is open.
  session.listing_cache.reset();
  if (!has_document(session)) return std::optional<OpenedDocument>();
  const VaultPath path = session.document->path;
  // Gathers the records this reload settles. They are marked below, after the unsaved text has
  // been stored, so a failed store returns with none of them resolved.
  std::vector<RecoveryId> to_resolve;

  bool had_conflict = false;
  if (session.pending_conflict) {
    // The digest tells whether the conflict's copies already hold the page's text. If the conflict
    // kept "mine\n" and the page now has "mine\nmore\n", the digests differ and a second copy is
    // stored; with "mine\n" still on the page none is added.
    const Sha256 mine = content_sha256(text);
    if (mine != session.pending_conflict->mine_sha256) {
      // The user typed on after the conflict: that text is kept too.
      auto id = store_unsaved_text(session, text);
      if (!id) return std::unexpected(std::move(id.error()));
      // Joining the conflict's list lets the new copy be resolved together with the earlier ones,
      // as the list is taken whole just below.
      session.pending_conflict->copies.push_back(std::move(*id));
      session.pending_conflict->mine_sha256 = mine;
    }
    PendingConflict taken = *std::exchange(session.pending_conflict, std::nullopt);
    to_resolve.insert(to_resolve.end(), taken.copies.begin(), taken.copies.end());
    had_conflict = true;
  } else if (text != session.document->content.text()) {
    auto id = store_unsaved_text(session, text);
    if (!id) return std::unexpected(std::move(id.error()));
    to_resolve.push_back(std::move(*id));
  }

  if (auto lost = std::exchange(session.pending_lost_edit, std::nullopt)) to_resolve.push_back(lost->copy);
  resolve_all(session, to_resolve);
  // After a conflict the user's own last save is no lost edit of the version being reloaded.
  if (had_conflict) {
    // Has to come before `load_document`, because that is where lost-edit detection runs.
    if (auto own = latest_own_save(session, path)) (void)resolve_recovery_record(session.recovery_store, own->id);
  }

  auto loaded = load_document(session, path);
  if (loaded) return std::optional<OpenedDocument>(std::move(*loaded));
  // The file is gone, so the note is closed and the empty result tells the page. Any unsaved text
  // was stored above.
  if (loaded.error().is_not_found()) {
    session.clear_document();
    return std::optional<OpenedDocument>();
  }
  return std::unexpected(std::move(loaded.error()));
}

SaveOutcome overwrite_with_mine_core(WindowSession& session, std::string_view text) {
  session.listing_cache.reset();
  if (!has_document(session)) return SaveOutcome::no_document();
  const VaultPath path = session.document->path;
  // Copied out now because the pending conflict is cleared before these records are resolved at
  // the end.
  const std::vector<RecoveryId> copies =
      session.pending_conflict ? session.pending_conflict->copies : std::vector<RecoveryId>();

  // The disk is read anew, since the session's document describes an older version than the one
  // about to be replaced.
  auto fresh = read_disk_state(session.storage, path);
  if (!fresh && fresh.error().is_not_found()) {
    // The file is gone: recreate it from the user's text, never over a file that appeared.
    const auto fallback = vault_line_ending(session, text);
    // An empty document has no line endings to follow, so the fallback decides: in a vault that
    // uses CRLF, "p\nq\n" is written as "p\r\nq\r\n".
    const Bytes bytes = encode_with_line_endings(empty_document(), text, fallback);
    if (auto created = session.storage.create_vault_file(path, bytes); !created)
      return save_outcome_from_error(SaveError::storage(std::move(created.error())));
    record_own_save(session, path, "", text);
    // The copies are resolved only now that the user's text is on disk; a failed creation returned
    // earlier and left them open.
    resolve_all(session, copies);
    auto loaded = load_document(session, path);
    if (!loaded) return save_outcome_from_error(loaded.error());
    // False because no recovery point was made: there was no disk version to keep.
    return SaveOutcome::saved(false);
  }
  if (!fresh) return save_outcome_from_error(fresh.error());
  // A read-only disk version ends the attempt with the conflict still pending, so the user can
  // choose again.
  if (auto reason = fresh->content.read_only_reason()) return SaveOutcome::read_only(*reason);

  std::optional<LineEnding> fallback;
  // Needed just when the disk version has no majority ending of its own to apply to new breaks.
  if (const auto* editable = fresh->content.editable(); editable && !editable->majority)
    fallback = vault_line_ending(session, text);
  const std::int64_t now = session.session_ms();

  // Works on `fresh` and not on `session.document`, so a write that fails leaves the session's
  // document as it was.
  auto result = write_document(session.storage, session.recovery_store, session.vault_key, *fresh,
                               SaveRequest{text, fallback, true, true});
  if (!result) {
    // The file changed again between the fresh read and the write. The text was stored as one more
    // copy, so a pending conflict grows by that id and takes the new digest, while its earlier
    // copies stay unresolved.
    if (const auto* conflict = result.error().conflict()) {
      const bool deleted = !conflict->found.has_value();
      if (session.pending_conflict) {
        session.pending_conflict->copies.push_back(conflict->copy);
        session.pending_conflict->mine_sha256 = content_sha256(text);
        session.pending_conflict->deleted = deleted;
      }
      return SaveOutcome::conflict(deleted);
    }
    return save_outcome_from_error(result.error());
  }

  const bool written = result->kind == WriteOutcome::Kind::Written;
  if (written) {
    ensure_vault_json(session.device_session());
    register_device(session.device_session());
  }
  // The state that went through the write becomes the session's document, so the next check
  // compares with what is now on disk.
  session.document = std::move(*fresh);
  session.doc_state = written ? DocState::PointWritten : DocState::Loaded;
  session.last_point_ms = now;
  session.pending_conflict.reset();
  session.pending_lost_edit.reset();
  resolve_all(session, copies);
  return written ? SaveOutcome::saved(result->point.has_value()) : SaveOutcome::unchanged();
}

// Filters by name or folder before reading, so files that fit neither are not opened. For a
// vanished d/n.md, e/N.MD qualifies by its name and d/new.md by its folder, while e/new.md is
// passed over. The bytes then have to match `want`.
std::optional<VaultPath> find_moved_note(const VaultStorage& storage, const VaultScan& listing, const VaultPath& path,
                                         const Sha256& want) {
  const std::string old_name = vault_path_file_name(path).value_or(std::string());
  const std::string old_parent = vault_path_parent(path).value_or(VaultPath()).str();
  std::optional<VaultPath> match;
  for (const ScannedNote& note : listing.notes) {
    const VaultPath& candidate = note.path;
    // Compares name keys, not raw strings, so a move that also changed the letter case is still
    // recognised.
    const bool by_name = eq_name_key_str(vault_path_file_name(candidate).value_or(std::string()), old_name);
    if (!by_name && vault_path_parent(candidate).value_or(VaultPath()).str() != old_parent) continue;
    auto bytes = storage.read_vault_file(candidate);
    // A listed file that cannot be read is no candidate; the search goes on.
    if (!bytes) continue;
    // An empty file of another name says nothing about an empty note.
    if (!by_name && bytes->empty()) continue;
    if (content_sha256(*bytes) != want) continue;
    // Stops at the second match, since choosing between equal copies could attach the session to
    // the wrong file.
    if (match) return std::nullopt;  // two candidates: ambiguous
    match = candidate;
  }
  return match;
}

StorageResult<std::optional<OpenedDocument>> follow_moved_document_core(WindowSession& session,
                                                                        const MovedNoteFound* found) {
  // A window opened on a single file does not follow it elsewhere.
  if (session.is_file_session() || !has_document(session)) return std::optional<OpenedDocument>();
  const VaultPath path = session.document->path;
  // While anything exists at the old path the note has not moved, whatever its bytes are now.
  if (session.storage.vault_file_exists(path)) return std::optional<OpenedDocument>();
  // The digest of the version last read or written by the session, not of the page's text, which
  // may hold edits no file has.
  const Sha256 want = session.document->disk_sha256;

  std::optional<VaultPath> match;
  // The earlier answer counts only for this very path and digest. An empty `match` is an answer as
  // well and does not start a new search.
  if (found && found->path == path && found->want == want) {
    match = found->match;
  } else if (session.listing_source) {
    // A listing made before the registry lock was taken, while the folder watch vouches for it.
    auto listed = session.listing_source->now(session.storage);
    if (!listed) return std::unexpected(std::move(listed.error()));
    match = find_moved_note(session.storage, *listed->scan, path, want);
  } else {
    auto listing = session_file_listing(session.storage, session.file);
    if (!listing) return std::unexpected(std::move(listing.error()));
    match = find_moved_note(session.storage, *listing, path, want);
  }
  if (!match) return std::optional<OpenedDocument>();

  auto fresh = read_disk_state(session.storage, *match);
  // The search result may be older than the file, so the bytes are checked once more before the
  // session moves to the new path. A mismatch leaves the session unchanged.
  if (!fresh || fresh->disk_sha256 != want) return std::optional<OpenedDocument>();
  OpenedDocument opened = clone_document(*fresh);
  // Clears what belonged to the old path, a pending conflict included, before the found note is
  // installed.
  session.clear_document();
  session.doc_state = DocState::Loaded;
  session.document = std::move(*fresh);
  return std::optional<OpenedDocument>(std::move(opened));
}

}  // namespace mf
