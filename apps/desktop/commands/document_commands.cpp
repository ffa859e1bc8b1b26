/*
 * Registers the commands that open, save, compare and reload a window's note. A handler reads its
 * arguments, works on the calling window's session and turns the result into JSON or an error
 * text. Arguments are checked before the session is looked up, so a bad one is reported even when
 * no vault is open. The reading commands share one helper and the commands that only take text
 * share another, while saving and following a moved note may first do slow vault reading outside
 * the registry lock.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/listing_first.h"
#include "core/save/document.h"
#include "core/save/external.h"
#include "core/save/line_ending.h"
#include "core/save/lost.h"
#include "core/save/save.h"

namespace mf {

namespace {

// Having no document is a normal answer and goes out as JSON null, distinct from a failure, which
// goes out as error text.
nlohmann::ordered_json document_json(std::optional<OpenedDocument> document) {
  if (!document) return nullptr;
  return opened_document_json(std::move(*document));
}

// The reading commands: the path is checked before any session is looked up.
template <class Read>
Answer read_note(CommandContext& ctx, Read read) {
  auto text = ctx.json_args().required<std::string>("path");
  if (!text) return std::unexpected(std::move(text.error()));
  auto path = parse_vault_path(*text);
  if (!path) return std::unexpected(error_text(path.error()));
  return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
    auto opened = read(session, *path);
    if (!opened) return std::unexpected(error_text(opened.error()));
    return opened_document_json(std::move(*opened));
  });
}

// The commands that take the page's text and answer from the calling window's session.
template <class Body>
Answer with_text(CommandContext& ctx, Body body) {
  // The expected holds a pointer to the text, hence the double dereference below; the body works
  // on the arguments' own string and no copy is made here.
  auto text = ctx.json_args().required_text("text");
  if (!text) return std::unexpected(std::move(text.error()));
  return with_window_session(*ctx.app.state, ctx.call.window,
                             [&](WindowSession& session) -> Answer { return body(session, **text); });
}

// The open note gone from its place is looked for before the registry lock is taken; under it
// that search stands while the folder watch vouches that nothing changed since.
Answer follow_moved_document(AppState& state, std::string_view window) {
  // What the search needs, copied out of the session so that it can run after the session has been
  // let go.
  struct Gone {
    VaultStorage storage;
    std::string vault_key;
    MovedNoteFound note;
  };
  // Stays empty when the lookup itself fails. That error is dropped because the same window is
  // looked up again below.
  std::optional<Gone> gone;
  (void)with_window_session(state, window, [&](WindowSession& session) -> std::expected<void, std::string> {
    // A file session, a session without a note and a note still in its place need no search, so
    // `gone` stays empty for them.
    if (session.is_file_session() || !session.document || session.storage.vault_file_exists(session.document->path))
      return {};
    // The match starts empty; the search fills it in, using the old path and the hash of the bytes
    // last known on disk.
    gone.emplace(Gone{session.storage, session.vault_key, {session.document->path, session.document->disk_sha256, {}}});
    return {};
  });
  VouchedListing listing;
  std::optional<WatchCursor> searched_at;
  if (gone) {
    listing = take_listing(state, gone->storage, gone->vault_key, false);  // the search keys no names
    auto listed = listing.now(gone->storage);
    if (!listed) return std::unexpected(error_text(listed.error()));
    // Without a cursor nothing could show later that the search result still holds, so the search
    // is not run here at all.
    if (listing.at()) {
      gone->note.match = find_moved_note(gone->storage, *listed->scan, gone->note.path, gone->note.want);
      searched_at = listing.at();
    }
  }
  return with_listing_source(state, window, listing, [&](WindowSession& session) -> Answer {
    const MovedNoteFound* found = nullptr;
    // The lock was free during the search, so the window may hold another vault by now; a result
    // from a different root must not be used.
    if (searched_at && session.storage.root() == gone->storage.root()) {
      auto listed = listing.now(session.storage);
      // The result is passed on only if the watch still vouches for the listing at the very cursor
      // of the search. Any change in between leaves `found` null, and the core gets no earlier
      // result to rely on.
      if (listed && listing.vouched_last() && listing.at() == searched_at) found = &gone->note;
    }
    auto followed = follow_moved_document_core(session, found);
    if (!followed) return std::unexpected(error_text(followed.error()));
    return document_json(std::move(*followed));
  });
}

}  // namespace

void add_document_commands(CommandTable& table) {
  // Makes the loaded note the session's open document; a failed load leaves the previous one in
  // place.
  table.add({.name = "open_document", .run = [](CommandContext& ctx) -> Answer {
               return read_note(ctx, [](WindowSession& s, const VaultPath& p) { return load_document(s, p); });
             }});
  // Reads a note for showing only: the session's open document stays as it was.
  table.add({.name = "read_document_snapshot", .run = [](CommandContext& ctx) -> Answer {
               return read_note(ctx, [](WindowSession& s, const VaultPath& p) {
                 return read_document_snapshot_core(s, p);
               });
             }});
  table.add({.name = "save", .run = [](CommandContext& ctx) -> Answer {
               // The text stays where the arguments hold it: at 100 MB a copy is felt.
               auto text = ctx.json_args().required_text("text");
               if (!text) return std::unexpected(std::move(text.error()));
               auto explicit_save = ctx.json_args().required<bool>("explicit");
               // Both arguments are read before the line ending is worked out, so a malformed call
               // costs no reading of the vault.
               if (!explicit_save) return std::unexpected(std::move(explicit_save.error()));
               // In a big vault whose first index build still runs, the line ending is not known yet.
               vault_eol_first(*ctx.app.state, ctx.call.window,
                               [&](const WindowSession& session) { return save_needs_vault_eol(session, **text); });
               // The session is looked up again here, after the line ending step, and not carried
               // over from it.
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 return save_outcome_json(log_save_outcome(session, **text, *explicit_save));
               });
             }});
  table.add({.name = "overwrite_with_mine", .run = [](CommandContext& ctx) -> Answer {
               return with_text(ctx, [](WindowSession& session, const std::string& text) -> Answer {
                 // Locked, read-only and failed outcomes are successful answers too, told apart by
                 // `kind`; an error text appears only for a bad argument or a missing session.
                 return save_outcome_json(overwrite_with_mine_core(session, text));
               });
             }});
  table.add({.name = "check_external", .run = [](CommandContext& ctx) -> Answer {
               return with_text(ctx, [](WindowSession& session, const std::string& text) -> Answer {
                 // Unlike a save, a check that cannot read the file ends as an error text and not
                 // as a JSON kind.
                 auto check = check_external_core(session, text);
                 if (!check) return std::unexpected(error_text(check.error()));
                 return external_check_json(*check);
               });
             }});
  table.add({.name = "reload_from_disk", .run = [](CommandContext& ctx) -> Answer {
               return with_text(ctx, [](WindowSession& session, const std::string& text) -> Answer {
                 // Unsaved page text goes into a conflict copy before the disk version replaces
                 // it. Null means that no note was open or that its file is gone.
                 auto reloaded = reload_from_disk_core(session, text);
                 if (!reloaded) return std::unexpected(error_text(reloaded.error()));
                 return document_json(std::move(*reloaded));
               });
             }});
  table.add({.name = "reload_if_untouched", .run = [](CommandContext& ctx) -> Answer {
               return with_text(ctx, [](WindowSession& session, const std::string& text) -> Answer {
                 // Null means the page keeps its text, either because the disk has nothing new or
                 // because the text has been edited.
                 auto reloaded = reload_if_untouched_core(session, text);
                 if (!reloaded) return std::unexpected(error_text(reloaded.error()));
                 return document_json(std::move(*reloaded));
               });
             }});
  table.add({.name = "follow_moved_document", .run = [](CommandContext& ctx) -> Answer {
               return follow_moved_document(*ctx.app.state, ctx.call.window);
             }});
  table.add({.name = "lost_edit", .run = [](CommandContext& ctx) -> Answer {
               return with_window_session(*ctx.app.state, ctx.call.window, [](WindowSession& session) -> Answer {
                 auto lost = lost_edit_core(session);
                 if (!lost) return nullptr;
                 return lost_edit_json(*lost);
               });
             }});
  table.add({.name = "dismiss_lost_edit", .run = [](CommandContext& ctx) -> Answer {
               return with_window_session(*ctx.app.state, ctx.call.window, [](WindowSession& session) -> Answer {
                 // Dismissing when nothing is lost is fine and gives the same null, so the page
                 // need not ask first.
                 dismiss_lost_edit_core(session);
                 return nullptr;
               });
             }});
}

}  // namespace mf
