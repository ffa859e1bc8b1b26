#pragma once

#include "apps/desktop/dispatcher.h"

namespace mf {

// Each subsystem's rows of the command table, one file each under apps/desktop/commands/.
void add_log_commands(CommandTable& table);
void add_document_commands(CommandTable& table);
void add_file_window_commands(CommandTable& table);
void add_history_commands(CommandTable& table);
void add_starter_commands(CommandTable& table);
void add_vault_commands(CommandTable& table);
void add_file_commands(CommandTable& table);

// The whole command table of the program.
CommandTable build_command_table();

}  // namespace mf
