#pragma once

// The one error of the core operations on notes, folders, attachments, favorites, annotations and
// vault settings, with the Korean text the page shows unchanged.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/vault/name.h"
#include "core/vault/path.h"
#include "core/workspace/settings_error.h"
#include "core/workspace/storage.h"

namespace mf {

struct WorkspaceError {
  enum class Kind {
    Name,
    AlreadyExists,
    NotFound,
    ReadOnly,
    InUse,
    OutsideVault,
    MoveIntoItself,
    AttachmentsOnly,
    ResolveConflictFirst,
    Storage,
    CannotOpen,
    Settings,
    AnnotationMismatch,
    Message,
  };

  Kind kind = Kind::Storage;
  std::string path;                   // AlreadyExists, NotFound, ReadOnly, InUse
  std::optional<NameError> name;      // Name
  std::optional<StorageError> storage;  // Storage
  std::optional<SettingsError> settings;  // Settings
  std::string open_error;             // CannotOpen: the text of the reading error
  std::string message;                // Message: a text shown as it is

  static WorkspaceError from_name(NameError error);
  static WorkspaceError already_exists(std::string path);
  static WorkspaceError not_found(std::string path);
  static WorkspaceError read_only(std::string path);
  static WorkspaceError in_use(std::string path);
  static WorkspaceError outside_vault();
  static WorkspaceError move_into_itself();
  static WorkspaceError attachments_only();
  static WorkspaceError resolve_conflict_first();
  static WorkspaceError from_storage(StorageError error);
  // A path that is not a VaultPath: Storage holding InvalidPath with the path error's text.
  static WorkspaceError from_path(const VaultPathError& error);
  // A note just created, renamed or moved that could not be opened afterwards; carries the text
  // of the reading error (the error type of reading lives above this layer).
  static WorkspaceError cannot_open(std::string read_error_text);
  static WorkspaceError annotation_mismatch();
  static WorkspaceError from_settings(SettingsError error);
  static WorkspaceError with_message(std::string text);

  friend bool operator==(const WorkspaceError&, const WorkspaceError&) = default;
};

std::string error_text(const WorkspaceError& error);
inline std::string display_workspace_error(const WorkspaceError& error) { return error_text(error); }

// NotFound, AlreadyExists, ReadOnly and InUse take the workspace's own texts (InUse drops the
// code; a NotFound of the vault root carries `fallback_path`); the rest is wrapped unchanged.
WorkspaceError map_storage_error(const StorageError& error, std::string_view fallback_path);

template <class T>
using WorkspaceResult = std::expected<T, WorkspaceError>;

// Makes sure a vault folder exists, creating its missing parents first.
WorkspaceResult<void> ensure_folder(const VaultStorage& storage, const VaultPath& folder);

}  // namespace mf
