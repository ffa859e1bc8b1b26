/*
 * Registers the two commands that list a document's earlier versions and read one of them. Both
 * run their core inside with_window_session, on the session that belongs to the calling window,
 * and turn its errors into text.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "core/history/history.h"

namespace mf {

void add_history_commands(CommandTable& table) {
  table.add({.name = "history", .run = [](CommandContext& ctx) -> Answer {
               return with_window_session(*ctx.app.state, ctx.call.window, [](WindowSession& session) -> Answer {
                 auto rows = history_core(session);
                 if (!rows) return std::unexpected(error_text(rows.error()));
                 return history_json(*rows);
               });
             }});
  table.add({.name = "history_text", .run = [](CommandContext& ctx) -> Answer {
               auto id = ctx.json_args().required<std::string>("id");
               // The id is checked before the session lookup, so a bad argument is reported even
               // when the window has no session.
               if (!id) return std::unexpected(std::move(id.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 auto text = history_text_core(session, *id);
                 if (!text) return std::unexpected(error_text(text.error()));
                 return std::move(*text);
               });
             }});
}

}  // namespace mf
