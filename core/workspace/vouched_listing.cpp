/*
 * Keeps a vault scan together with the watch cursor it matches, so that a listing can be patched
 * with the changed paths instead of walked again. take prepares the pair from a kept scan or a
 * fresh walk; now brings it up to the latest cursor, or walks again when that fails. Both rely on
 * bring_up_to, which also carries each change into NoteNames so that names and scan stay in step.
 */
#include "core/workspace/vouched_listing.h"

#include <utility>

#include "core/base/name_key.h"

namespace mf {

NoteNames::NoteNames(std::span<const ScannedNote> notes) {
  by_key_.reserve(notes.size());
  for (const ScannedNote& note : notes) by_key_.emplace(name_key_of(note.path.str()), note.path.str());
}

// Different paths can share a key, so a match on the key counts unless its path is `except`. This
// lets a note keep its own name while another note with the same key still blocks it.
bool NoteNames::taken(const VaultPath& path, const VaultPath* except) const {
  auto [from, to] = by_key_.equal_range(name_key_of(path.str()));
  for (auto it = from; it != to; ++it) {
    if (except == nullptr || it->second != except->str()) return true;
  }
  return false;
}

std::vector<std::string> NoteNames::keys() const {
  std::vector<std::string> out;
  out.reserve(by_key_.size());
  // Equal keys lie next to each other.
  for (const auto& [key, path] : by_key_) {
    if (out.empty() || out.back() != key) out.push_back(key);
  }
  return out;
}

void NoteNames::apply(const ScanChanges& changes) {
  auto find = [&](const std::string& key, const std::string& path) {
    auto [from, to] = by_key_.equal_range(key);
    for (auto it = from; it != to; ++it) {
      if (it->second == path) return it;
    }
    return by_key_.end();
  };
  // Removals go first, so a path in both lists ends up present.
  for (const std::string& path : changes.removed_notes) {
    if (auto found = find(name_key_of(path), path); found != by_key_.end()) by_key_.erase(found);
  }
  for (const ScannedNote& note : changes.listed_notes) {
    std::string key = name_key_of(note.path.str());
    // A note may be listed that is already held; adding it again would leave a stale entry after
    // one removal.
    if (find(key, note.path.str()) == by_key_.end()) by_key_.emplace(std::move(key), note.path.str());
  }
}

VouchedListing VouchedListing::take(const VaultStorage& storage, WatchWord watch,
                                    const std::shared_ptr<const VaultScan>& kept,
                                    const std::optional<WatchCursor>& kept_at, bool keyed) {
  VouchedListing out;
  out.root_ = storage.root();
  out.keyed_ = keyed;
  out.watch_ = std::move(watch);
  if (!out.watch_.cursor) return out;
  // Read before any walk: a change made during the walk then lies after this cursor and is picked
  // up by the later bring_up_to.
  const std::optional<WatchCursor> before = out.watch_.cursor();
  if (!before || !before->complete) return out;
  // Cursors are only compared within one watch; a scan kept from another watch is not used.
  if (kept && kept_at && kept_at->complete && kept_at->watch == before->watch) {
    out.scan_ = *kept;
    out.at_ = kept_at;
    if (out.bring_up_to(storage, before)) {
      // Built after the patch, so the names start from the updated notes.
      if (keyed) out.names_.emplace(out.scan_->notes);
      out.from_kept_ = true;
      (void)out.bring_up_to(storage, out.watch_.cursor());
      return out;
    }
  }
  auto scan = scan_vault(storage);
  if (!scan) {
    out.failure_ = std::move(scan.error());  // the command's listing failed
    return out;
  }
  out.scan_ = std::move(*scan);
  if (keyed) out.names_.emplace(out.scan_->notes);
  out.at_ = before;
  // What changed during the walk, while no lock is held.
  (void)out.bring_up_to(storage, out.watch_.cursor());
  return out;
}

// Moves the scan from at_ to `now`. Equal cursors need no work; any failure drops scan, names and
// cursor together, so no scan is left that a cursor wrongly vouches for.
bool VouchedListing::bring_up_to(const VaultStorage& storage, const std::optional<WatchCursor>& now) {
  if (!scan_ || !at_) return false;
  bool done = false;
  if (now && now->complete) {
    if (*now == *at_) return true;
    if (watch_.changes) {
      if (auto paths = watch_.changes(*at_, *now)) {
        if (auto found = update_scan(*scan_, storage, *paths)) {
          if (names_) names_->apply(*found);
          at_ = now;
          done = true;
        }
      }
    }
  }
  if (!done) {
    scan_.reset();
    names_.reset();
    at_.reset();
  }
  return done;
}

StorageResult<VouchedListing::Listed> VouchedListing::now(const VaultStorage& storage) {
  // The failure from take is handed out once; the next call tries again.
  if (failure_) {
    StorageError failed = std::move(*failure_);
    failure_.reset();
    return std::unexpected(std::move(failed));
  }
  const std::optional<WatchCursor> now = watch_.cursor ? watch_.cursor() : std::nullopt;
  vouched_last_ = storage.root() == root_ && bring_up_to(storage, now);
  // The pointers lead into this object, so they hold only until the next call or until it is moved
  // or destroyed.
  if (vouched_last_) return Listed{&*scan_, names_ ? &*names_ : nullptr};
  auto scan = scan_vault(storage);
  if (!scan) return std::unexpected(std::move(scan.error()));
  root_ = storage.root();
  scan_ = std::move(*scan);
  if (keyed_) {
    names_.emplace(scan_->notes);
  } else {
    names_.reset();
  }
  // Taken before this walk, it lets a later call bring the walk up to date.
  if (now && now->complete) at_ = now;
  return Listed{&*scan_, names_ ? &*names_ : nullptr};
}

}  // namespace mf
