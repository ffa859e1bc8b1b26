#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "core/links/editor_links.h"

namespace mf {

namespace {

// The editor's link commands: the text argument (if any) and the path are read, the path is
// checked before the session is looked up, and the core runs on a copy of the session outside
// the registry lock.
template <class Core, class ToJson>
Answer editor_link_command(CommandContext& ctx, std::optional<std::string_view> text_key, std::string_view path_key,
                           Core core, ToJson to_json) {
  std::string text;
  if (text_key) {
    auto read = ctx.json_args().required<std::string>(*text_key);
    if (!read) return std::unexpected(std::move(read.error()));
    text = std::move(*read);
  }
  auto path_text = ctx.json_args().required<std::string>(path_key);
  if (!path_text) return std::unexpected(std::move(path_text.error()));
  auto path = vault_path_arg(*path_text);
  if (!path) return std::unexpected(std::move(path.error()));
  auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
  if (!handle) return std::unexpected(std::move(handle.error()));
  auto result = core(*handle, text, *path);
  if (!result) return std::unexpected(error_text(result.error()));
  return to_json(*result);
}

}  // namespace

void add_link_commands(CommandTable& table) {
  table.add({.name = "resolve_wikilink", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(ctx, "inner", "from", resolve_wikilink_core,
                                          [](const std::optional<VaultPath>& path) {
                                            return path ? nlohmann::ordered_json(path->str())
                                                        : nlohmann::ordered_json(nullptr);
                                          });
             }});
  table.add({.name = "wikilink_target", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(
                   ctx, std::nullopt, "path",
                   [](const SessionHandle& handle, const std::string&, const VaultPath& path) {
                     return wikilink_target_core(handle, path);
                   },
                   [](const std::string& target) { return nlohmann::ordered_json(target); });
             }});
  table.add({.name = "resolve_link_jump", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(ctx, "inner", "from", resolve_link_jump_core, link_jump_json);
             }});
  table.add({.name = "outgoing_links_of", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(ctx, "text", "from", outgoing_links_core,
                                          [](const std::vector<OutgoingLink>& links) {
                                            return outgoing_links_json(links);
                                          });
             }});
}

}  // namespace mf
