#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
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
void add_favorite_commands(CommandTable& table);
void add_annotation_commands(CommandTable& table);
void add_backlink_commands(CommandTable& table);
void add_search_commands(CommandTable& table);
void add_attachment_commands(CommandTable& table);

// A path argument as a VaultPath, or the display text of its VaultPathError.
std::expected<VaultPath, std::string> vault_path_arg(std::string_view text);

// A key whose value must be one of a few words: the index of the word, or the reader's text
// ("unknown variant `x`, expected `a` or `b`").
std::expected<std::size_t, std::string> read_word_arg(const JsonArgs& args, std::string_view command,
                                                      std::string_view key,
                                                      std::initializer_list<std::string_view> words);

// The whole command table of the program.
CommandTable build_command_table();

}  // namespace mf
