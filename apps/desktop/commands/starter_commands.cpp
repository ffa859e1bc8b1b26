/*
 * Registers two commands for starting out: one writes a new starter vault under a chosen parent
 * folder, the other answers a place to offer for it, or null when there is none. Creating reads
 * its arguments, checks the window and only then writes. It does not open the new vault; the
 * caller passes the answered root to open_vault.
 */
#include <fmt/format.h>

#include "apps/desktop/commands/commands.h"
#include "core/workspace/starter.h"

namespace mf {

namespace {

constexpr std::string_view kCreateVaultElsewhereText = "서재는 서재 창에서만 만든다";

std::expected<StarterKind, std::string> read_starter_kind(const JsonArgs& args) {
  auto text = args.required<std::string>("kind");
  if (!text) return std::unexpected(std::move(text.error()));
  // The spelling must match exactly: "Fresh" gets the error below.
  if (auto kind = parse_starter_kind(*text)) return *kind;
  return std::unexpected(invalid_args_text(
      "kind", "create_starter_vault", fmt::format("unknown variant `{}`, expected `fresh` or `tour`", *text)));
}

}  // namespace

void add_starter_commands(CommandTable& table) {
  table.add({.name = "create_starter_vault", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto texts = read_args<std::string, std::string>(args, "parent", "name");
               if (!texts) return std::unexpected(std::move(texts.error()));
               auto kind = read_starter_kind(args);
               if (!kind) return std::unexpected(std::move(kind.error()));
               // Checked after the arguments, so a bad argument is reported first whichever window
               // asks.
               if (ctx.call.window != "main") return std::unexpected(std::string(kCreateVaultElsewhereText));
               const auto& [parent, name] = *texts;
               auto vault = write_starter_vault(parent, name, *kind);
               if (!vault) return std::unexpected(error_text(vault.error()));
               return starter_vault_json(*vault);
             }});
  table.add({.name = "starter_place", .run = [](CommandContext&) -> Answer {
               auto place = starter_place();
               if (!place) return nullptr;
               return *place;
             }});
}

}  // namespace mf
