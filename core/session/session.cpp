/*
 * Opens a session on a vault or on a single file and clears up temporary siblings left by earlier
 * writes. open_vault_session walks the folders once, sweeping and scanning together, and keeps the
 * scan for the first listing; when a folder cannot be listed, it starts the report over and a
 * second walk sweeps what it can reach. Both walks and prepare_file_session lead to
 * sweep_temp_file, which decides what becomes of one temporary file. The store and the key are
 * moved into the session only after the sweep has used them. The last two functions look up images
 * and link targets.
 */
#include "core/session/session.h"

#include <span>
#include <utility>

#include "core/vault/name.h"
#include "core/workspace/attach.h"
#include "core/workspace/scan.h"
#include "core/workspace/settings.h"

namespace mf {

namespace {

// A stale sibling's bytes, when its file does not hold the same, go to the recovery store first.
StorageResult<void> keep_stale_bytes(const VaultStorage& storage, const VaultPath& target, const VaultPath& temp,
                                     const SweepKeeper& keeper) {
  // A temporary file that cannot be read gives an error here, and the caller then leaves it in
  // place.
  auto bytes = storage.read_vault_file(temp);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // A target that cannot be read counts as different, so the bytes are kept rather than lost.
  if (auto note = storage.read_vault_file(target); note && *note == *bytes) return {};
  auto kept = save_recovery_record(keeper.store, keeper.key, target, RecoveryKind::ConflictCopy, *bytes);
  // The report holds storage errors, so the recovery error's text is wrapped in one that names the
  // temporary file.
  if (!kept) return std::unexpected(StorageError::io(temp.str(), display_recovery_error(kept.error()), std::nullopt));
  return {};
}

}  // namespace

// Puts the temporary file into one list of the report: orphaned, kept, deleted or errors. A name
// that does not join to a vault path is passed over without an entry.
void sweep_temp_file(const VaultStorage& storage, const VaultPath& folder, std::string_view name,
                     const VaultPath& temp, std::int64_t now_ms, TempSweepReport& report,
                     const SweepKeeper& keeper) {
  auto target = join_vault_path(folder, name);
  if (!target) return;
  auto target_stat = storage.vault_file_metadata(*target);
  if (!target_stat) {
    // Only NotFound proves that the owner is gone; another failure says nothing about it and is
    // reported as an error.
    if (target_stat.error().kind == StorageError::Kind::NotFound) {
      report.orphaned.push_back(temp);
    } else {
      report.errors.emplace_back(temp, std::move(target_stat.error()));
    }
    return;
  }
  auto temp_stat = storage.vault_file_metadata(temp);
  if (!temp_stat) {
    report.errors.emplace_back(temp, std::move(temp_stat.error()));
    return;
  }
  const std::optional<std::int64_t> modified = temp_stat->modified_ms;
  // A recent sibling may belong to a write still under way, so it is kept. So is one exactly
  // kStaleTempAgeMs old, one without a modification time, and one dated after now_ms, as after a
  // clock change.
  if (modified && now_ms >= *modified && now_ms - *modified > kStaleTempAgeMs) {
    // The bytes must be in the recovery store before the file goes; if that fails, the file stays
    // on disk.
    if (auto kept = keep_stale_bytes(storage, *target, temp, keeper); !kept) {
      report.errors.emplace_back(temp, std::move(kept.error()));
      return;
    }
    auto deleted = storage.delete_temp_file(PendingReplace{*target, temp});
    if (deleted) {
      report.deleted.push_back(temp);
    } else {
      report.errors.emplace_back(temp, std::move(deleted.error()));
    }
    return;
  }
  report.kept.push_back(temp);
}

std::string load_session_settings(const VaultStorage& storage) {
  return load_vault_settings(storage).settings.attachment_folder;
}

namespace {

// The name of the file a temporary sibling in the folder belongs to. The short form of a long
// name's sibling names its file only through temp_name_for, so the folder's entries are asked.
std::optional<std::string> temp_owner(const DirEntry& temp, std::span<const DirEntry> entries) {
  if (is_short_temp_name(temp.name)) {
    for (const DirEntry& entry : entries) {
      // The 1 is for the leading dot, as in .gone.md.mirefolio-tmp. Only a name whose ordinary
      // sibling would exceed the limit can have the short form, so temp_name_for is not called for
      // the others.
      if (&entry != &temp && entry.name.size() + 1 + kTempSuffix.size() > kMaxFileNameBytes &&
          temp_name_for(entry.name) == temp.name)
        return entry.name;
    }
  }
  // Reached for ordinary names and for a short one that no entry matches. An empty result makes
  // sweep_entry do nothing.
  return temp_base_name(temp.name);
}

// A file entry that is a temporary sibling: swept.
void sweep_entry(const VaultStorage& storage, const VaultPath& folder, const DirEntry& entry,
                 std::span<const DirEntry> entries, const VaultPath& path, std::int64_t now_ms,
                 TempSweepReport& report, const SweepKeeper& keeper) {
  if (auto base = temp_owner(entry, entries)) sweep_temp_file(storage, folder, *base, path, now_ms, report, keeper);
}

// Breadth-first, one level at a time (its folders listed side by side); none (and nothing kept)
// when any folder cannot be listed.
std::optional<VaultScan> opening_walk(const VaultStorage& storage, std::int64_t now_ms, TempSweepReport& report,
                                      const SweepKeeper& keeper) {
  VaultScan scan;
  std::vector<VaultPath> level{VaultPath::root()};
  // Runs parallel to level: visible[i] tells whether what lies in level[i] may be listed.
  std::vector<bool> visible{true};
  while (!level.empty()) {
    auto listings = list_folders(storage, level);
    // The whole level is checked before any of it is swept. An empty outer value ends the walk; an
    // error inside ends it too unless skip_refused_folder accepts leaving the folder out.
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (!listings[i]) return std::nullopt;
      if (!*listings[i] && !skip_refused_folder(storage, level[i], listings[i]->error())) return std::nullopt;
    }
    std::vector<VaultPath> next;
    std::vector<bool> next_visible;
    for (std::size_t i = 0; i < level.size(); ++i) {
      const VaultPath& folder = level[i];
      if (!*listings[i]) continue;  // refused, and left out
      for (const DirEntry& entry : **listings[i]) {
        auto path = join_vault_path(folder, entry.name);
        if (!path) continue;
        switch (entry.kind) {
          // Links are neither followed nor listed, so the walk cannot loop or leave the vault
          // through one.
          case DirEntryKind::Link:
            break;
          case DirEntryKind::Folder: {
            // Hiding is inherited: a folder with an ordinary name inside .trash is not shown
            // either.
            const bool shown = visible[i] && !is_hidden_name(entry.name);
            if (shown) scan.folders.push_back(*path);
            // Hidden folders such as .trash are swept, but nothing in them is listed.
            if (!is_internal_folder_name(entry.name)) {
              next.push_back(std::move(*path));
              next_visible.push_back(shown);
            }
            break;
          }
          case DirEntryKind::File:
            // Swept before the path is moved into the scan. Files in hidden folders are swept as
            // well, but not added.
            sweep_entry(storage, folder, entry, **listings[i], *path, now_ms, report, keeper);
            if (visible[i]) add_scanned_file(scan, std::move(*path), entry);
            break;
        }
      }
    }
    level = std::move(next);
    visible = std::move(next_visible);
  }
  EventFiles events = list_event_files(storage);
  scan.annotation_files = std::move(events.annotations);
  scan.favorite_files = std::move(events.favorites);
  // The walk finds shallow paths before deep ones, and build_listing keeps the order it is given,
  // so the sorting has to happen here.
  sort_scan(scan);
  return scan;
}

// After a failed opening walk: sweeps whatever can be listed and records what cannot.
void fallback_sweep(const VaultStorage& storage, std::int64_t now_ms, TempSweepReport& report,
                    const SweepKeeper& keeper) {
  // Depth first is enough, as no scan is made and the order of sweeping does not matter.
  std::vector<VaultPath> stack{VaultPath::root()};
  while (!stack.empty()) {
    VaultPath folder = std::move(stack.back());
    stack.pop_back();
    auto entries = storage.list_vault_dir(folder);
    if (!entries) {
      // One unreadable folder costs only what lies below it; the other folders on the stack are
      // still swept.
      report.errors.emplace_back(folder, std::move(entries.error()));
      continue;
    }
    for (const DirEntry& entry : *entries) {
      auto path = join_vault_path(folder, entry.name);
      if (!path) continue;
      if (entry.kind == DirEntryKind::Folder) {
        if (!is_internal_folder_name(entry.name)) stack.push_back(std::move(*path));
      } else if (entry.kind == DirEntryKind::File) {
        sweep_entry(storage, folder, entry, *entries, *path, now_ms, report, keeper);
      }
    }
  }
}

}  // namespace

OpenedVaultSession open_vault_session(VaultStorage storage, RecoveryStore recovery_store, Instant opened,
                                      std::string vault_key, const Clock& clock) {
  // The vault's records are read afresh once it is opened.
  forget_record_index(recovery_store, vault_key);
  TempSweepReport report;
  std::optional<VaultScan> scan;
  // Without the whole vault nothing is swept and no scan is kept, so the first listing makes its
  // own.
  if (storage.whole_vault()) {
    const SweepKeeper keeper{recovery_store, vault_key};
    scan = opening_walk(storage, clock.now_ms(), report, keeper);
    if (!scan) {
      // The second sweep meets the same files again and would enter them twice.
      report = TempSweepReport{};
      fallback_sweep(storage, clock.now_ms(), report, keeper);
    }
  }
  // Ahead of the first note's load, which needs them (a large store takes seconds to read).
  preload_record_index(recovery_store, vault_key);
  WindowSession session(std::move(storage), std::move(recovery_store), std::move(vault_key), opened, clock);
  session.attachment_folder = load_session_settings(session.storage);
  if (scan) {
    // The keys are taken from the scan before it is moved into the session.
    session.image_keys = group_paths_by_name_key(scan->images);
    session.listing_cache = std::move(scan);
  }
  return OpenedVaultSession{std::move(session), std::move(report)};
}

WindowSession prepare_file_session(VaultStorage storage, RecoveryStore recovery_store, Instant opened,
                                   std::string vault_key, VaultPath file, const Clock& clock) {
  forget_record_index(recovery_store, vault_key);
  const std::int64_t now = clock.now_ms();
  // Only the file's own sibling is looked for, by the name it would have; the folder is not
  // walked.
  if (auto temp = temp_path_for(file)) {
    if (storage.vault_file_metadata(*temp)) {
      TempSweepReport report;  // a file window shows none of it
      const VaultPath folder = vault_path_parent(file).value_or(VaultPath::root());
      if (auto name = vault_path_file_name(file))
        sweep_temp_file(storage, folder, *name, *temp, now, report, SweepKeeper{recovery_store, vault_key});
    }
  }
  WindowSession session(std::move(storage), std::move(recovery_store), std::move(vault_key), opened, clock);
  session.attachment_folder = load_session_settings(session.storage);
  session.file = std::move(file);
  return session;
}

// The pointer leads into the map and is null for an unknown key. It must not be held across a
// listing, since finish_listing may replace the session's groups.
const std::vector<VaultPath>* lookup_name_key(const NameKeyGroups& image_keys, std::string_view key) {
  auto found = image_keys.find(std::string(key));
  return found == image_keys.end() ? nullptr : &found->second;
}

std::optional<VaultPath> resolve_file_target(const VaultStorage& storage, const VaultPath& note,
                                             std::string_view target, std::string_view attachment_folder,
                                             const NameKeyGroups& image_keys) {
  // The first candidate that exists on disk wins, so the order of the candidates is the order of
  // preference. The search by name comes last and relies on the image keys, which are as old as
  // the scan they came from and stay empty in a file session.
  for (const VaultPath& candidate : link_target_candidates(note, target, attachment_folder)) {
    if (storage.vault_file_exists(candidate)) return candidate;
  }
  return find_attachment_by_name(note, target, image_keys);
}

}  // namespace mf
