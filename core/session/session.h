#pragma once

// Opening a window's session: the vault window's whole vault (one walk that also sweeps the
// temporary siblings an interrupted write left behind) or one file of a file window.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/markdown/wikilink.h"
#include "core/session/window_session.h"
#include "core/storage/recovery.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

// A temporary sibling whose file exists is deleted once it is older than this (ten minutes).
inline constexpr std::int64_t kStaleTempAgeMs = 599'999;

// What the sweep of temporary siblings found.
struct TempSweepReport {
  std::vector<VaultPath> deleted;   // stale siblings removed
  std::vector<VaultPath> kept;      // siblings of existing files, too young to remove
  std::vector<VaultPath> orphaned;  // siblings whose file does not exist: never deleted
  std::vector<std::pair<VaultPath, StorageError>> errors;

  friend bool operator==(const TempSweepReport&, const TempSweepReport&) = default;
};

// Where the sweep keeps what a stale temporary sibling holds beyond its file: the session's
// recovery store under its vault key.
struct SweepKeeper {
  const RecoveryStore& store;
  std::string_view key;
};

// One temporary sibling `temp` of the file `name` in `folder`. An orphaned sibling is the only
// copy of text an interrupted replace wrote, so it is kept whatever its age. A stale sibling whose
// bytes differ from its file's (a save cut short before its swap) is removed only once they are
// kept as a conflict copy of the file.
void sweep_temp_file(const VaultStorage& storage, const VaultPath& folder, std::string_view name,
                     const VaultPath& temp, std::int64_t now_ms, TempSweepReport& report,
                     const SweepKeeper& keeper);

// The attachment-folder setting of the vault the storage holds.
std::string load_session_settings(const VaultStorage& storage);

struct OpenedVaultSession {
  WindowSession session;
  TempSweepReport report;
};

// A vault window's session. A whole-vault storage is walked once: the walk sweeps temporary
// siblings (also in hidden folders such as .trash, never in .mirefolio or .obsidian) and its scan
// is kept for the first listing. A folder that cannot be listed abandons the scan (the first
// listing then scans again and reports it) and the sweep goes on over what can be listed.
// Never fails.
OpenedVaultSession open_vault_session(VaultStorage storage, RecoveryStore recovery_store, Instant opened,
                                      std::string vault_key, const Clock& clock = system_clock());

// The first steps of a file window's session: the file's stale temporary sibling swept, the
// settings of its folder read, the file set. open_file_session then loads the document.
WindowSession prepare_file_session(VaultStorage storage, RecoveryStore recovery_store, Instant opened,
                                   std::string vault_key, VaultPath file, const Clock& clock = system_clock());

// A file window's session with `file` loaded as its open document. `load` (session, path) makes
// the path the session's open document and answers the page's document or the reading error
// (std::expected); a failure discards the session.
template <class Load>
auto open_file_session(VaultStorage storage, RecoveryStore recovery_store, Instant opened, std::string vault_key,
                       VaultPath file, Load&& load, const Clock& clock = system_clock())
    -> std::expected<std::pair<WindowSession, typename std::invoke_result_t<Load&, WindowSession&, const VaultPath&>::value_type>,
                     typename std::invoke_result_t<Load&, WindowSession&, const VaultPath&>::error_type> {
  WindowSession session = prepare_file_session(std::move(storage), std::move(recovery_store), opened,
                                               std::move(vault_key), file, clock);
  auto document = load(session, file);
  if (!document) return std::unexpected(std::move(document.error()));
  return std::pair{std::move(session), std::move(*document)};
}

// The paths grouped under a name key, or null.
const std::vector<VaultPath>* lookup_name_key(const NameKeyGroups& image_keys, std::string_view key);

// The file a link target in `note` names: the first candidate (the note's folder, the vault root,
// the attachment folder) that is an existing regular file, else a file of that name anywhere.
std::optional<VaultPath> resolve_file_target(const VaultStorage& storage, const VaultPath& note,
                                             std::string_view target, std::string_view attachment_folder,
                                             const NameKeyGroups& image_keys);

}  // namespace mf
