#pragma once

// What one window works on: the vault window's open vault, or the one file of a file-window tab.
// Sessions are plain data owned by the application's registry and read and changed only under its
// lock; the algorithms that work on them live beside their subjects (reading, saving, lost edits).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/sha256.h"
#include "core/favorites/favorites.h"
#include "core/markdown/wikilink.h"
#include "core/storage/recovery.h"
#include "core/text/decode.h"
#include "core/vault/path.h"
#include "core/workspace/identity.h"
#include "core/workspace/scan.h"
#include "core/workspace/settings.h"
#include "core/workspace/storage.h"
#include "core/workspace/vouched_listing.h"

namespace mf {

// The open document: its path, its decoded text and the digest of the file's bytes as this
// session last read or wrote them (the base of every conflict check).
struct DocumentState {
  VaultPath path;
  DecodedText content;
  Sha256 disk_sha256{};

  friend bool operator==(const DocumentState&, const DocumentState&) = default;
};

// An unresolved save conflict. While it is present saves write nothing.
struct PendingConflict {
  std::vector<RecoveryId> copies;  // the conflict copies made for it so far, oldest first
  Sha256 mine_sha256{};            // content_sha256 of the text the user last tried to save
  bool deleted = false;            // the file was missing rather than changed

  friend bool operator==(const PendingConflict&, const PendingConflict&) = default;
};

// Text the user saved from this computer that a later disk version lacks.
struct LostEdit {
  std::string text;                    // the own save's "after" text
  std::vector<std::uint32_t> missing;  // 0-based line numbers into text split at "\n", ascending
  std::int64_t saved_ms = 0;           // the own save record's created_ms
  RecoveryId copy;                     // the conflict copy that holds text; never sent to the page

  friend bool operator==(const LostEdit&, const LostEdit&) = default;
};

// The tag of the document part of a session, kept in one byte.
enum class DocState : std::uint8_t {
  Loaded = 0,        // a document is open; no recovery point written for it in this session yet
  PointWritten = 1,  // a recovery point was written; last_point_ms is valid
  NoDocument = 2,
};

// vault_eol: a LineEnding code, or one of these.
inline constexpr std::uint8_t kVaultEolNotComputed = 0xFE;
inline constexpr std::uint8_t kVaultEolNone = 0xFF;

// A number no other session of this process has.
std::uint64_t new_session_serial();

struct WindowSession {
  WindowSession(VaultStorage storage, RecoveryStore recovery_store, std::string vault_key, Instant opened,
                const Clock& clock = system_clock());

  // ---- the open document ----
  DocState doc_state = DocState::NoDocument;
  std::int64_t last_point_ms = 0;           // session_ms() when the last recovery point was written
  std::optional<DocumentState> document;    // present exactly when doc_state is Loaded or PointWritten
  std::optional<PendingConflict> pending_conflict;
  std::optional<LostEdit> pending_lost_edit;

  // ---- where the session works ----
  VaultStorage storage;         // the vault folder, or the folder of a file window's file
  RecoveryStore recovery_store;
  std::string vault_key;        // vaultId, else the root as the page sent it; a file window: its opener's key
  std::string attachment_folder;  // the vault's attachment-folder setting as last loaded
  std::optional<VaultPath> file;  // a file window's one file; none for a vault session

  // ---- caches ----
  std::optional<VaultScan> listing_cache;        // the opening walk, kept for the first listing
  std::optional<FavoriteInputs> favorite_events;  // filled by the listing or the favorites code
  NameKeyGroups image_keys;                      // the vault's images by the name key of their file name
  // Listings are built outside the session and hand their caches back (finish_listing): these
  // tell them whether the caches moved on meanwhile.
  std::uint64_t favorites_version = 0;   // counts what may have touched favorite_events
  std::uint64_t listings_begun = 0;
  std::uint64_t image_keys_listing = 0;  // the listing whose scan image_keys came from
  std::uint64_t serial = new_session_serial();  // tells this session from one that replaced it
  // Set while a command that listed the vault before it took the registry lock runs on the
  // session: the operations that need the vault's listing take it from there.
  VouchedListing* listing_source = nullptr;

  std::optional<std::string> device_name;  // this computer's name; none for file sessions
  Instant opened{};                        // the session clock's origin
  const Clock* clock = &system_clock();

  bool vault_json_ensured = false;
  bool device_registered = false;
  std::uint8_t vault_eol = kVaultEolNotComputed;

  bool is_file_session() const { return file.has_value(); }
  // Milliseconds since the session was opened, saturating (0 for a clock that went back).
  std::int64_t session_ms() const;
  // The document part back to "no document": no document, conflict or lost edit.
  void clear_document();

  // Views of the session for the workspace operations.
  SettingsSession settings_session() { return SettingsSession{storage, is_file_session(), attachment_folder}; }
  DeviceSession device_session() {
    return DeviceSession{storage, is_file_session(), device_name, vault_json_ensured, device_registered};
  }
  FavoriteSession favorite_session() {
    ++favorites_version;
    return FavoriteSession{storage, file, favorite_events, &listing_cache, clock, listing_source};
  }
  // Drops the favorite events; the next favorites operation lists the vault afresh.
  void drop_favorite_events() {
    ++favorites_version;
    favorite_events.reset();
  }
};

}  // namespace mf
