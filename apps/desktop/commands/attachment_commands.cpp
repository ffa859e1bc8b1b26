#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "core/attachments/save.h"

namespace mf {

void add_attachment_commands(CommandTable& table) {
  table.add({.name = "save_attachment", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_raw_args(ctx.call.args, {"note", "name", "mime"});
               if (!args) return std::unexpected(std::move(args.error()));
               auto note = vault_path_arg(args->text("note"));
               if (!note) return std::unexpected(std::move(note.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 auto saved = store_attachment(session, *note, args->text("name"), args->text("mime"), *args->body);
                 if (!saved) return std::unexpected(error_text(saved.error()));
                 return saved_attachment_json(*saved);
               });
             }});
}

}  // namespace mf
