#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "core/fileops/fileops.h"

namespace mf {

namespace {

// Runs a file operation on the calling window's session; its error is answered as its text and
// its result through `to_json`.
template <class Operation, class ToJson>
Answer on_session(CommandContext& ctx, Operation operation, ToJson to_json) {
  return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
    auto result = operation(session);
    if (!result) return std::unexpected(error_text(result.error()));
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      return nlohmann::json(nullptr);
    } else {
      return to_json(*result);
    }
  });
}

constexpr auto kNoResult = [](auto&&...) { return nlohmann::json(nullptr); };
constexpr auto kPathText = [](const auto& path) -> nlohmann::json {
  if constexpr (std::is_same_v<std::decay_t<decltype(path)>, VaultPath>) {
    return path.str();
  } else {
    return path;
  }
};

// The commands of one folder (or file) argument and one name: the path is read and checked
// before the session is looked up.
template <class Operation, class ToJson>
Answer path_and_name(CommandContext& ctx, std::string_view path_key, Operation operation, ToJson to_json) {
  auto args = read_args<std::string, std::string>(ctx.json_args(), path_key, "name");
  if (!args) return std::unexpected(std::move(args.error()));
  auto path = vault_path_arg(std::get<0>(*args));
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string& name = std::get<1>(*args);
  return on_session(ctx, [&](WindowSession& s) { return operation(s, *path, name); }, to_json);
}

template <class Operation, class ToJson>
Answer one_path(CommandContext& ctx, std::string_view key, Operation operation, ToJson to_json) {
  auto text = ctx.json_args().required<std::string>(key);
  if (!text) return std::unexpected(std::move(text.error()));
  auto path = vault_path_arg(*text);
  if (!path) return std::unexpected(std::move(path.error()));
  return on_session(ctx, [&](WindowSession& s) { return operation(s, *path); }, to_json);
}

// rename_document and rename_folder: `from` and the destination folder are both checked first.
template <class Rename>
Answer rename(CommandContext& ctx, std::string_view to_key, Rename rename_core) {
  auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "from", to_key, "name");
  if (!args) return std::unexpected(std::move(args.error()));
  const auto& [from_text, to_text, name] = *args;
  auto from = vault_path_arg(from_text);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = vault_path_arg(to_text);
  if (!to) return std::unexpected(std::move(to.error()));
  return on_session(
      ctx, [&](WindowSession& s) { return rename_core(s, *from, *to, name); },
      [](const MovedItem& item) { return moved_item_json(item); });
}

nlohmann::ordered_json document_json(const OpenedDocument& document) { return opened_document_json(document); }

}  // namespace

void add_file_commands(CommandTable& table) {
  table.add({.name = "create_document", .run = [](CommandContext& ctx) -> Answer {
               return path_and_name(ctx, "dir", create_document_core, document_json);
             }});
  table.add({.name = "create_document_with_content", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "dir", "name", "text");
               if (!args) return std::unexpected(std::move(args.error()));
               const auto& [dir_text, name, text] = *args;
               auto dir = vault_path_arg(dir_text);
               if (!dir) return std::unexpected(std::move(dir.error()));
               return on_session(
                   ctx, [&](WindowSession& s) { return create_document_with_content_core(s, *dir, name, text); },
                   document_json);
             }});
  table.add({.name = "note_templates", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "folder", note_templates_core, [](const std::vector<NoteTemplate>& list) {
                 nlohmann::ordered_json out = nlohmann::ordered_json::array();
                 for (const NoteTemplate& t : list) out.push_back(note_template_json(t));
                 return out;
               });
             }});
  table.add({.name = "create_folder", .run = [](CommandContext& ctx) -> Answer {
               return path_and_name(ctx, "parent", create_folder_core, kPathText);
             }});
  table.add({.name = "rename_document", .run = [](CommandContext& ctx) -> Answer {
               return rename(ctx, "toDir", rename_document_core);
             }});
  table.add({.name = "rename_folder", .run = [](CommandContext& ctx) -> Answer {
               return rename(ctx, "toParent", rename_folder_core);
             }});
  table.add({.name = "duplicate_document", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "path", duplicate_document_core, kPathText);
             }});
  table.add({.name = "copy_in", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_raw_args(ctx.call.args, {"dir", "name"});
               if (!args) return std::unexpected(std::move(args.error()));
               auto dir = vault_path_arg(args->text("dir"));
               if (!dir) return std::unexpected(std::move(dir.error()));
               return on_session(
                   ctx, [&](WindowSession& s) { return copy_in_core(s, *dir, args->text("name"), *args->body); },
                   kPathText);
             }});
  table.add({.name = "trash_document", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "path", trash_document_core, kNoResult);
             }});
  table.add({.name = "trash_folder", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "path", trash_folder_core, kNoResult);
             }});
}

}  // namespace mf
