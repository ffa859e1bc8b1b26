/*
 * Registers the four commands through which a page lists, adds, removes and moves favorites. A
 * handler first reads its arguments, so a malformed request is answered before a session is looked
 * up. It then goes through with_listing_first with needs_favorite_events as the test, and the core
 * favorites function runs on the session's favorite_session(). The three changing commands share
 * on_favorites, which answers null or the error text; the list command builds a JSON array
 * instead.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/listing_first.h"
#include "core/favorites/favorites.h"

namespace mf {

namespace {

// A session without its favorite events (none read since a listing of a vault without favorite
// files, or a rename dropped them) fills them from a listing: made before the registry lock.
bool needs_favorite_events(WindowSession& session) { return !session.favorite_events; }

// Runs a favorites operation on the calling window's session; nothing but null on success.
template <class Operation>
Answer on_favorites(CommandContext& ctx, Operation operation) {
  // The lambda borrows `operation` and whatever it captured by reference; that holds because the
  // answer is returned from this same call.
  return with_listing_first(*ctx.app.state, ctx.call.window, needs_favorite_events, [&](WindowSession& session) -> Answer {
    auto done = operation(session.favorite_session());
    if (!done) return std::unexpected(error_text(done.error()));
    return nullptr;
  });
}

}  // namespace

void add_favorite_commands(CommandTable& table) {
  table.add({.name = "favorites", .run = [](CommandContext& ctx) -> Answer {
               return with_listing_first(*ctx.app.state, ctx.call.window, needs_favorite_events, [](WindowSession& session) -> Answer {
                 auto entries = session_favorites(session.favorite_session());
                 if (!entries) return std::unexpected(error_text(entries.error()));
                 // Starting from an explicit array makes an empty list answer `[]`; a
                 // default-constructed JSON value would answer `null`.
                 nlohmann::ordered_json list = nlohmann::ordered_json::array();
                 for (const FavoriteEntry& entry : *entries) list.push_back(favorite_entry_to_json(entry));
                 return list;
               });
             }});
  table.add({.name = "add_favorite", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto path_text = args.required<std::string>("path");
               if (!path_text) return std::unexpected(std::move(path_text.error()));
               // The kind is read before the path is checked, so a request with path `/x` and kind
               // `1` is answered with the kind's error.
               auto kind = read_word_arg(args, ctx.call.name, "kind", {"note", "folder"});
               if (!kind) return std::unexpected(std::move(kind.error()));
               auto path = vault_path_arg(*path_text);
               if (!path) return std::unexpected(std::move(path.error()));
               // read_word_arg gives the position in the word list above, so 0 is `note` and 1 is
               // `folder`; reordering that list would swap the kinds.
               const FavoriteKind favorite_kind = *kind == 0 ? FavoriteKind::Note : FavoriteKind::Folder;
               return on_favorites(ctx, [&](FavoriteSession session) {
                 return record_favorite_added(session, *path, favorite_kind, kDesktopDevice);
               });
             }});
  table.add({.name = "remove_favorite", .run = [](CommandContext& ctx) -> Answer {
               auto id = ctx.json_args().required<std::string>("id");
               if (!id) return std::unexpected(std::move(id.error()));
               return on_favorites(ctx, [&](FavoriteSession session) {
                 return record_favorite_removed(session, *id, kDesktopDevice);
               });
             }});
  table.add({.name = "move_favorite", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto id = args.required<std::string>("id");
               if (!id) return std::unexpected(std::move(id.error()));
               // A missing `before` and an explicit null are both accepted and move the favorite
               // to the end; a value of another type, such as 5, is refused here.
               auto before = args.optional<std::string>("before");
               if (!before) return std::unexpected(std::move(before.error()));
               return on_favorites(ctx, [&](FavoriteSession session) {
                 return record_favorite_moved(session, *id, *before, kDesktopDevice);
               });
             }});
}

}  // namespace mf
