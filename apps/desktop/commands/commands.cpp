#include "apps/desktop/commands/commands.h"

namespace mf {

std::expected<VaultPath, std::string> vault_path_arg(std::string_view text) {
  auto path = parse_vault_path(text);
  if (!path) return std::unexpected(error_text(path.error()));
  return std::move(*path);
}

CommandTable build_command_table() {
  CommandTable table;
  add_log_commands(table);
  add_document_commands(table);
  add_file_window_commands(table);
  add_history_commands(table);
  add_starter_commands(table);
  add_vault_commands(table);
  add_file_commands(table);
  add_link_commands(table);
  return table;
}

}  // namespace mf
