#pragma once

// The error of the vault-settings saves; kept apart from settings.h so that WorkspaceError can
// carry it without pulling in the settings code.

#include <string>

namespace mf {

struct SettingsError {
  enum class Kind { InvalidFolder, UsesObsidian, NotObsidian, Unreadable, ChangedElsewhere };

  Kind kind = Kind::ChangedElsewhere;
  std::string text;  // InvalidFolder: the refused value as sent; Unreadable: the detail

  static SettingsError invalid_folder(std::string value) { return {Kind::InvalidFolder, std::move(value)}; }
  static SettingsError uses_obsidian() { return {Kind::UsesObsidian, {}}; }
  static SettingsError not_obsidian() { return {Kind::NotObsidian, {}}; }
  static SettingsError unreadable(std::string detail) { return {Kind::Unreadable, std::move(detail)}; }
  static SettingsError changed_elsewhere() { return {Kind::ChangedElsewhere, {}}; }

  friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

std::string error_text(const SettingsError& error);

}  // namespace mf
