#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "apps/desktop/dispatcher.h"
#include "core/vault/path.h"

namespace mf {

// Each subsystem's rows of the command table, one file each under apps/desktop/commands/.
void add_log_commands(CommandTable& table);
void add_document_commands(CommandTable& table);
void add_file_window_commands(CommandTable& table);
void add_history_commands(CommandTable& table);
void add_starter_commands(CommandTable& table);
void add_vault_commands(CommandTable& table);
void add_file_commands(CommandTable& table);
void add_link_commands(CommandTable& table);

// A path argument as a VaultPath, or the display text of its VaultPathError.
std::expected<VaultPath, std::string> vault_path_arg(std::string_view text);

// The whole command table of the program.
CommandTable build_command_table();

}  // namespace mf
