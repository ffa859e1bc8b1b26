/*
 * Registers the commands for a file window's tabs and for opening such a window. The handlers are
 * thin: they read the path argument where there is one, call the matching function with the
 * calling window's label or the path, and turn the result into JSON. A failure text is passed on
 * as it is, and a missing document or tab becomes null.
 */
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/file_windows.h"

namespace mf {

namespace {

// No document is an ordinary answer, null, and not a failure.
nlohmann::ordered_json document_answer(const std::optional<OpenedDocument>& document) {
  if (!document) return nullptr;
  return opened_document_json(*document);
}

// Separates three outcomes: a failure, no document, and a document. The inner call passes a plain
// optional, so it picks the overload above and doesn't recurse.
Answer document_answer(std::expected<std::optional<OpenedDocument>, std::string> document) {
  if (!document) return std::unexpected(std::move(document.error()));
  return document_answer(*document);
}

}  // namespace

void add_file_window_commands(CommandTable& table) {
  table.add({.name = "single_file_doc", .run = [](CommandContext& ctx) -> Answer {
               return document_answer(single_file_doc(*ctx.app.state, ctx.call.window));
             }});
  table.add({.name = "file_tabs", .run = [](CommandContext& ctx) -> Answer {
               auto paths = file_tabs(*ctx.app.state, ctx.call.window);
               if (!paths) return std::unexpected(std::move(paths.error()));
               return nlohmann::ordered_json(*paths);
             }});
  table.add({.name = "active_file_tab", .run = [](CommandContext& ctx) -> Answer {
               auto path = active_file_tab(*ctx.app.state, ctx.call.window);
               if (!path) return std::unexpected(std::move(path.error()));
               // Two layers are unwrapped here. The outer one is failure, handled above; the inner
               // one is the absence of an active tab, which answers null.
               if (!*path) return nullptr;
               return **path;
             }});
  table.add({.name = "activate_file_tab", .run = [](CommandContext& ctx) -> Answer {
               auto path = ctx.json_args().required<std::string>("path");
               // A missing or mistyped path is answered before any tab is touched.
               if (!path) return std::unexpected(std::move(path.error()));
               return document_answer(activate_file_tab(ctx.app, ctx.call.window, *path));
             }});
  table.add({.name = "close_file_tab", .run = [](CommandContext& ctx) -> Answer {
               auto path = ctx.json_args().required<std::string>("path");
               if (!path) return std::unexpected(std::move(path.error()));
               return document_answer(close_file_tab(ctx.app, ctx.call.window, *path));
             }});
  table.add({.name = "open_file_window", .run = [](CommandContext& ctx) -> Answer {
               auto path = ctx.json_args().required<std::string>("path");
               if (!path) return std::unexpected(std::move(path.error()));
               auto opened = open_file_window(ctx.app, *path);
               if (!opened) return std::unexpected(std::move(opened.error()));
               // Success carries no data, so the page gets null.
               return nullptr;
             }});
}

}  // namespace mf
