/*
 * Gathers the command rows of the subsystems into one table and holds two argument checks for
 * command handlers to share. Both checks return an expected whose error is already the text to
 * answer with, so a handler can pass it on unchanged.
 */
#include "apps/desktop/commands/commands.h"

#include <fmt/format.h>

namespace mf {

std::expected<VaultPath, std::string> vault_path_arg(std::string_view text) {
  auto path = parse_vault_path(text);
  if (!path) return std::unexpected(error_text(path.error()));
  return std::move(*path);
}

// The index is the word's place in the caller's list, so reordering that list changes what a
// handler's result means. A missing key fails first, with the text from `required`.
std::expected<std::size_t, std::string> read_word_arg(const JsonArgs& args, std::string_view command,
                                                      std::string_view key,
                                                      std::initializer_list<std::string_view> words) {
  auto text = args.required<std::string>(key);
  if (!text) return std::unexpected(std::move(text.error()));
  std::size_t index = 0;
  for (std::string_view word : words) {
    // Only an exact match counts, case included.
    if (*text == word) return index;
    ++index;
  }
  // As serde words it: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
  std::string expected = words.size() > 2 ? "one of " : "";
  index = 0;
  for (std::string_view word : words) {
    if (index > 0) expected += words.size() == 2 ? " or " : ", ";
    expected += fmt::format("`{}`", word);
    ++index;
  }
  return std::unexpected(
      invalid_args_text(key, command, fmt::format("unknown variant `{}`, expected {}", *text, expected)));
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
  add_favorite_commands(table);
  add_annotation_commands(table);
  add_backlink_commands(table);
  add_search_commands(table);
  add_attachment_commands(table);
  return table;
}

}  // namespace mf
