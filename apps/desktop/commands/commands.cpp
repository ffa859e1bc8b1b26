#include "apps/desktop/commands/commands.h"

namespace mf {

CommandTable build_command_table() {
  CommandTable table;
  add_log_commands(table);
  add_document_commands(table);
  add_file_window_commands(table);
  add_history_commands(table);
  add_starter_commands(table);
  add_vault_commands(table);
  add_file_commands(table);
  return table;
}

}  // namespace mf
