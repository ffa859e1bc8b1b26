#pragma once

// Starter vaults: a new vault folder filled with one of two fixed sets of files embedded in the
// program, "fresh" (the folder structure and a few explanatory notes) or "tour" (example notes,
// pictures and a PDF that walk through the application). Both sets start with the same
// `.mirefolio/settings.json`; a new `.mirefolio/vault.json` is written last.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/platform/fs.h"

namespace mf {

enum class StarterKind { Fresh, Tour };

// "fresh" or "tour"; none for any other text.
std::optional<StarterKind> parse_starter_kind(std::string_view text);
std::string_view starter_kind_name(StarterKind kind);

// One file of a set: its vault path ("/"-separated) and its exact bytes.
struct StarterEntry {
  std::string_view path;
  std::string_view bytes;
};

// The set's files in the order they are written (the identity file not included); empty only
// when the embedded data is damaged.
std::span<const StarterEntry> starter_entries(StarterKind kind);
// The note the page opens first.
std::string_view starter_first_note(StarterKind kind);
// Folders the set makes even though no file lies in them ("첨부" for fresh).
std::span<const std::string_view> starter_empty_folders(StarterKind kind);

struct StarterVault {
  std::string root;        // the new vault folder, absolute
  std::string first_note;  // vault-relative

  friend bool operator==(const StarterVault&, const StarterVault&) = default;
};

// {"root": ..., "firstNote": ...} in this order
nlohmann::ordered_json starter_vault_json(const StarterVault& vault);

struct StarterVaultError {
  enum class Kind { FolderExists, InsideVault, Message, CreateFailed };

  Kind kind = Kind::Message;
  // FolderExists: the name; InsideVault: the enclosing vault folder; Message: the text;
  // CreateFailed: the system's description of the failure.
  std::string text;

  friend bool operator==(const StarterVaultError&, const StarterVaultError&) = default;
};

std::string error_text(const StarterVaultError& error);

// Makes the folder `name` in `parent` (made absolute against the current folder) and writes the
// set into it, never over anything that exists: the name must pass the name rules, the place
// must not lie inside another vault (an ancestor, the parent included, holding a folder
// `.obsidian` or a file `.mirefolio/vault.json`), and the folder must not exist. A failure after
// the folder was made removes everything this call made.
std::expected<StarterVault, StarterVaultError> write_starter_vault(std::string_view parent, std::string_view name,
                                                                   StarterKind kind, Fs& fs = default_fs());

// The proposed parent folder: $OneDrive when it names an existing folder, else the user's
// Documents folder (the XDG documents folder, else ~/Documents when it exists); none when there
// is no such folder.
std::optional<std::string> starter_place(Fs& fs = default_fs());

}  // namespace mf
