/*
 * Registers the log_event command, which hands a level, an event and a detail from the calling
 * window on to the log.
 */
#include "apps/desktop/commands/commands.h"
#include "core/log/log.h"

namespace mf {

void add_log_commands(CommandTable& table) {
  table.add({.name = "log_event", .mode = RunMode::Task, .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "level",
                                                                            "event", "detail");
               // An argument that cannot be read answers with its error text, and nothing is
               // logged.
               if (!args) return std::unexpected(std::move(args.error()));
               const auto& [level, event, detail] = *args;
               log_event_command(level, event, detail, ctx.call.window);
               return nullptr;
             }});
}

}  // namespace mf
