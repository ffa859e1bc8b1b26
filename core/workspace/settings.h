#pragma once

// The vault's shared settings and note spaces, kept in `.mirefolio/settings.json` (or, for the
// settings, read from Obsidian's `.obsidian/app.json` and `.obsidian/templates.json` when the vault
// has an `.obsidian` folder). Saves carry the digest of the file as the page last saw it, so that
// two computers sharing the vault never overwrite each other's settings silently, and keep every
// member of the file they do not own.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/settings_error.h"
#include "core/workspace/storage.h"

namespace mf {

struct NewNoteLocation {
  enum class Kind { Root, Current, Folder };

  Kind kind = Kind::Current;
  std::string folder;  // Folder only

  static NewNoteLocation root() { return {Kind::Root, {}}; }
  static NewNoteLocation current() { return {Kind::Current, {}}; }
  static NewNoteLocation in_folder(std::string folder) { return {Kind::Folder, std::move(folder)}; }

  friend bool operator==(const NewNoteLocation&, const NewNoteLocation&) = default;
};

enum class TrashLocation { System, Vault };

struct VaultSettings {
  std::string attachment_folder = "./";
  NewNoteLocation new_note;
  std::optional<std::string> template_folder;
  TrashLocation trash = TrashLocation::Vault;

  friend bool operator==(const VaultSettings&, const VaultSettings&) = default;
};

struct NoteSpaces {
  std::optional<std::string> slip_box_folder;
  std::optional<std::string> inbox_folder;
  std::optional<std::string> quick_memo_folder;

  friend bool operator==(const NoteSpaces&, const NoteSpaces&) = default;
};

enum class SettingsSource { Obsidian, Mirefolio };

struct SettingsView {
  SettingsSource source = SettingsSource::Mirefolio;
  VaultSettings settings;
  NoteSpaces spaces;
  std::optional<VaultSettings> saved_copy;  // Obsidian vaults only
  std::optional<std::string> base;          // hex SHA-256 of the own file as read now

  friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

// ---- JSON forms the page sends and receives (keys in declaration order) ----

nlohmann::ordered_json to_json(const NewNoteLocation& location);
nlohmann::ordered_json to_json(TrashLocation trash);
nlohmann::ordered_json to_json(const VaultSettings& settings);
nlohmann::ordered_json to_json(const NoteSpaces& spaces);
nlohmann::ordered_json to_json(SettingsSource source);
nlohmann::ordered_json to_json(const SettingsView& view);

// Readers of the page's values: an object by key (other keys ignored) or an array of the values
// in declaration order. The error describes the mismatch.
std::expected<NewNoteLocation, std::string> new_note_location_from_json(const nlohmann::json& value);
std::expected<TrashLocation, std::string> trash_location_from_json(const nlohmann::json& value);
std::expected<VaultSettings, std::string> vault_settings_from_json(const nlohmann::json& value);
std::expected<NoteSpaces, std::string> note_spaces_from_json(const nlohmann::json& value);

// ---- readers and checks of the settings files ----

inline constexpr std::string_view kSettingsFilePath = ".mirefolio/settings.json";

// A relative folder: not empty, no "\", no leading "/", no empty component, no component that
// begins with ".".
bool check_settings_folder(std::string_view text);
// The rule an `attachmentFolderPath` is read with: also "", ".", "./", "/" and a leading "./" or
// "/" and trailing "/" around a folder.
bool is_valid_attachment_folder(std::string_view text);
// The stricter rule of a settings save: exactly "/" or "./", else a settings folder.
bool check_saved_attachment_folder(std::string_view text);

// One file parsed as JSON; any failure gives none.
std::optional<nlohmann::json> read_json_value_file(const VaultStorage& storage, const VaultPath& path);

// Members of a parsed settings file (none: no file, not JSON, not an object, or no such member).
std::optional<std::string> raw_string_member(const std::optional<nlohmann::json>& value, std::string_view key);
// A string member with white space and then "/" removed at both ends, when it is a settings folder.
std::optional<std::string> json_string_member(const std::optional<nlohmann::json>& value, std::string_view key);
std::optional<std::string> read_attachment_folder(const std::optional<nlohmann::json>& value);
// From `newFileLocation` (and `newFileFolderPath`); none for a missing or unknown location.
std::optional<NewNoteLocation> read_new_note_location(const std::optional<nlohmann::json>& value);
// Whether `trashOption` is exactly "local" (the Obsidian reading).
bool read_trash_option(const std::optional<nlohmann::json>& value);

// Never fails: every problem falls back to the defaults.
SettingsView load_vault_settings(const VaultStorage& storage);

// ---- writers ----

// The new text of the own file with the settings (or the note spaces) merged into the old
// members; the old bytes must be a JSON object.
std::expected<std::string, SettingsError> merge_vault_settings_json(const std::optional<std::string>& old_bytes,
                                                                    const VaultSettings& settings);
std::expected<std::string, SettingsError> merge_note_spaces_json(const std::optional<std::string>& old_bytes,
                                                                 const NoteSpaces& spaces);

// Creates the file (no old bytes), or replaces it through its temporary sibling when it still
// holds the old bytes; nothing is written when nothing changes.
WorkspaceResult<void> write_settings_file(const VaultStorage& storage, const VaultPath& path,
                                          const std::optional<std::string>& old_bytes,
                                          std::string_view new_bytes);

// What the settings commands use of a window's session.
struct SettingsSession {
  const VaultStorage& storage;
  bool file_window = false;        // a file window's session may not save settings
  std::string& attachment_folder;  // the session's copy, refreshed by every read and save
};

WorkspaceResult<void> save_vault_settings_core(SettingsSession session, const VaultSettings& settings,
                                               const std::optional<std::string>& base);
WorkspaceResult<void> save_note_spaces_core(SettingsSession session, const NoteSpaces& spaces,
                                            const std::optional<std::string>& base);
WorkspaceResult<void> save_settings_copy_core(SettingsSession session, const std::optional<std::string>& base);
SettingsView vault_settings_core(SettingsSession session);

}  // namespace mf
