/*
 * Registers the attachment commands: moving and trashing with link previews, handing files to the
 * desktop, finding backlinks and unlinked files, resolving link targets, and saving. A handler
 * reads and checks its arguments, obtains the window's session, calls the core and turns the
 * result into JSON or an error text. Work that scans or plans runs on a cloned session, while
 * changes to the vault go through the live session inside `with_window_session`. Previews and the
 * linked move first ask the index for candidate notes, then pass those to the core.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/index_jobs.h"
#include "core/attachments/backlinks.h"
#include "core/attachments/files.h"
#include "core/attachments/moves.h"
#include "core/attachments/resolve.h"
#include "core/attachments/save.h"
#include "core/attachments/trash.h"
#include "core/attachments/unlinked.h"
#include "core/workspace/attach.h"

namespace mf {

namespace {

// This overload and the next let `hand_to_desktop` treat its callbacks alike, whether they fail
// with a ready text or with a `ClipboardError`.
std::string error_text_of(std::string text) { return text; }
std::string error_text_of(ClipboardError error) { return error_text(error); }

// An absent path becomes JSON null, so a lookup that finds nothing is an ordinary answer and not
// an error.
nlohmann::ordered_json path_or_null(const std::optional<VaultPath>& path) {
  return path ? nlohmann::ordered_json(path->str()) : nlohmann::ordered_json(nullptr);
}

// The commands that hand a vault file to the desktop: the path is checked, the session's storage
// copied under the registry lock, and after it is released `absolute` examines the file and gives
// the path that `hand` gives the desktop.
template <class Absolute, class Hand>
Answer hand_to_desktop(CommandContext& ctx, Absolute absolute, Hand hand) {
  auto text = ctx.json_args().required<std::string>("path");
  if (!text) return std::unexpected(std::move(text.error()));
  auto path = vault_path_arg(*text);
  if (!path) return std::unexpected(std::move(path.error()));
  // The lambda's return type is a `VaultStorage` by value, so no reference into the session
  // outlives the call.
  auto storage = with_window_session(*ctx.app.state, ctx.call.window,
                                     [](WindowSession& session) -> std::expected<VaultStorage, std::string> {
                                       return session.storage;
                                     });
  if (!storage) return std::unexpected(std::move(storage.error()));
  // A path the check turns down ends the command here, before the desktop is involved.
  auto os_path = absolute(*storage, *path);
  if (!os_path) return std::unexpected(error_text_of(os_path.error()));
  auto handed = hand(ctx.app.shell, *os_path);
  if (!handed) return std::unexpected(error_text_of(handed.error()));
  return nlohmann::ordered_json(nullptr);
}

// The notes that may reference the attachment: a fresh listing, then the index (refreshed by the
// job) searched for its file name as an index job. A file window is refused.
std::expected<std::vector<VaultPath>, std::string> plan_attachment_change(AppState& state, std::string_view window,
                                                                           const VaultPath& path) {
  auto job = take_index_job(state, window);
  if (!job) return std::unexpected(std::move(job.error()));
  // The lambda captures `path` by reference; that holds because `run_index_job` gives back its
  // result before this function returns.
  const TypedIndexCore<std::vector<VaultPath>> core = [&](IndexState& index, const IndexJob&) {
    // The search itself yields a plain list, so an error from this function comes from taking or
    // running the job. An empty list is a success: no note mentions the file name.
    return std::expected<std::vector<VaultPath>, std::string>(notes_mentioning_attachment_in_refreshed(index, path));
  };
  return run_index_job(state, *job, core);
}

// The attachment's candidate notes, then `core` on a fresh copy of the session.
template <class Core>
Answer on_attachment_change(CommandContext& ctx, const VaultPath& path, Core core) {
  auto candidates = plan_attachment_change(*ctx.app.state, ctx.call.window, path);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // Cloned after the search, so `core` sees the session as it stands once the index job is done.
  // If the window can no longer supply one, the command ends with that error.
  auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return core(*handle, *candidates);
}

// Shared by the move and trash previews, which produce the same kind of result.
Answer preview_json(const WorkspaceResult<LinkUpdatePreview>& preview) {
  if (!preview) return std::unexpected(error_text(preview.error()));
  return link_update_preview_json(*preview);
}

// `from` and `to` of an attachment move, read and checked in this order.
std::expected<std::pair<VaultPath, VaultPath>, std::string> move_args(CommandContext& ctx) {
  // Both texts are read before either is checked as a path, so a missing `to` is reported ahead of
  // a malformed `from`. With both present, a malformed `from` is reported first.
  auto args = read_args<std::string, std::string>(ctx.json_args(), "from", "to");
  if (!args) return std::unexpected(std::move(args.error()));
  auto from = vault_path_arg(std::get<0>(*args));
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = vault_path_arg(std::get<1>(*args));
  if (!to) return std::unexpected(std::move(to.error()));
  return std::pair{std::move(*from), std::move(*to)};
}

}  // namespace

// The handlers capture nothing and take all state from `ctx`. The run mode is part of each entry:
// handlers that go through the index name `IndexJob`, and a new one that searches the index should
// do the same.
void add_attachment_commands(CommandTable& table) {
  // Previews and the move search the index and read the candidate notes: on the index pool.
  table.add({.name = "preview_attachment_move", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto paths = move_args(ctx);
               if (!paths) return std::unexpected(std::move(paths.error()));
               const auto& [from, to] = *paths;
               // The candidates are looked up by `from`, since existing links still name the old
               // path. The callback runs before `on_attachment_change` returns, so capturing
               // `from` and `to` by reference holds.
               return on_attachment_change(ctx, from, [&](const SessionHandle& handle, const auto& candidates) {
                 return preview_json(preview_attachment_move_core(handle, from, to, candidates));
               });
             }});
  table.add({.name = "rename_attachment_with_links", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto paths = move_args(ctx);
               if (!paths) return std::unexpected(std::move(paths.error()));
               const auto& [from, to] = *paths;
               // The return type is spelled out because the body returns both `std::unexpected`
               // and an `Answer`, which cannot be deduced as one type.
               return on_attachment_change(ctx, from, [&](const SessionHandle& handle, const auto& candidates) -> Answer {
                 // Planned outside every lock; carried out on the live session under the registry lock.
                 auto plan = plan_attachment_move_with_links(handle, from, to, candidates);
                 if (!plan) return std::unexpected(error_text(plan.error()));
                 // Looks the session up again by window: `handle` is only the copy used for
                 // planning, and the moves must act on the live one.
                 return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                   // The plan is moved from here, so it can be applied only once.
                   auto result = apply_link_moves(session, std::move(*plan));
                   if (!result) return std::unexpected(error_text(result.error()));
                   return move_result_json(*result);
                 });
               });
             }});
  table.add({.name = "preview_attachment_trash", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto text = ctx.json_args().required<std::string>("path");
               if (!text) return std::unexpected(std::move(text.error()));
               auto path = vault_path_arg(*text);
               if (!path) return std::unexpected(std::move(path.error()));
               // Takes the same route as the move preview but with a single path; it reports on
               // the links and leaves the trashing to `trash_attachment`.
               return on_attachment_change(ctx, *path, [&](const SessionHandle& handle, const auto& candidates) {
                 return preview_json(preview_attachment_trash_core(handle, *path, candidates));
               });
             }});
  table.add({.name = "open_attachment", .run = [](CommandContext& ctx) -> Answer {
               // The three desktop commands differ only in the check that turns the vault path
               // into an OS path and in the shell call; each has its own check, so they need not
               // accept the same files.
               return hand_to_desktop(ctx, openable_path,
                                      [](ShellServices& shell, const std::string& os_path) { return shell.open_file(os_path); });
             }});
  table.add({.name = "reveal_in_explorer", .run = [](CommandContext& ctx) -> Answer {
               return hand_to_desktop(ctx, revealable_path, [](ShellServices& shell, const std::string& os_path) {
                 return shell.reveal_file(os_path);
               });
             }});
  table.add({.name = "copy_file_to_clipboard", .run = [](CommandContext& ctx) -> Answer {
               return hand_to_desktop(ctx, clipboard_path, [](ShellServices& shell, const std::string& os_path) {
                 return shell.copy_file_to_clipboard(os_path);
               });
             }});
  table.add({.name = "attachment_backlinks", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string>(ctx.json_args(), "path", "attachmentFolder");
               if (!args) return std::unexpected(std::move(args.error()));
               auto path = vault_path_arg(std::get<0>(*args));
               if (!path) return std::unexpected(std::move(path.error()));
               // Refers into `args`, which stays alive until the job has answered. The setting is
               // passed on as plain text, without the path check given to `path`.
               const std::string& setting = std::get<1>(*args);
               return run_index_job(*ctx.app.state, ctx.call.window, backlinks_json({}),
                                    [&](IndexState& index, const SessionHandle& session,
                                        const VaultScan& listing) -> Answer {
                                      // The name groups come from the listing of this same job, so
                                      // links are resolved against the files that listing saw.
                                      const NameKeyGroups names = attachment_name_groups(listing);
                                      const AttachmentLinkContext context{session.storage, setting, names};
                                      return backlinks_json(
                                          attachment_backlinks_core(index, session.storage, *path, context));
                                    });
             }});
  table.add({.name = "trash_attachment", .run = [](CommandContext& ctx) -> Answer {
               auto text = ctx.json_args().required<std::string>("path");
               if (!text) return std::unexpected(std::move(text.error()));
               auto path = vault_path_arg(*text);
               if (!path) return std::unexpected(std::move(path.error()));
               // The file is trashed on the live session, under the registry lock. Neither the
               // index nor a candidate list is consulted, so calling the preview first is up to
               // the caller.
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 auto trashed = trash_attachment_file(session, *path);
                 if (!trashed) return std::unexpected(error_text(trashed.error()));
                 return nlohmann::ordered_json(nullptr);
               });
             }});
  // The scan reads every note: it runs on a copy of the session, outside the registry lock.
  table.add({.name = "unlinked_attachments", .run = [](CommandContext& ctx) -> Answer {
               auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
               if (!handle) return std::unexpected(std::move(handle.error()));
               // A failed scan is returned as an error and not as an empty list, which would read
               // as nothing being unlinked.
               auto found = scan_unlinked_attachments(*handle);
               if (!found) return std::unexpected(error_text(found.error()));
               return unlinked_attachments_json(*found);
             }});
  // The page's list is not trusted: the vault is scanned again just before the checks and moves.
  table.add({.name = "trash_unlinked_attachments", .run = [](CommandContext& ctx) -> Answer {
               auto texts = ctx.json_args().required<std::vector<std::string>>("paths");
               if (!texts) return std::unexpected(std::move(texts.error()));
               // The whole list is parsed before the scan, so a path that fails to parse ends the
               // command with no file moved.
               auto requested = parse_vault_paths(*texts);
               if (!requested) return std::unexpected(std::move(requested.error()));
               auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
               if (!handle) return std::unexpected(std::move(handle.error()));
               // Scans a copy, outside the lock, as the listing command does; only the checks and
               // moves below hold the registry lock.
               auto found = scan_unlinked_attachments(*handle);
               if (!found) return std::unexpected(error_text(found.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 // Receives both the requested paths and the fresh scan, so a path that has gained
                 // a link since the page was drawn can be told apart.
                 auto kept = trash_unlinked_paths(session, *requested, *found);
                 if (!kept) return std::unexpected(error_text(kept.error()));
                 // The answer holds the paths returned as kept, not those trashed; when there are
                 // none it is `[]`.
                 nlohmann::ordered_json out = nlohmann::ordered_json::array();
                 for (const VaultPath& path : *kept) out.push_back(path.str());
                 return out;
               });
             }});
  table.add({.name = "list_attachments", .run = [](CommandContext& ctx) -> Answer {
               auto text = ctx.json_args().required<std::string>("note");
               if (!text) return std::unexpected(std::move(text.error()));
               auto note = vault_path_arg(*text);
               if (!note) return std::unexpected(std::move(note.error()));
               // Runs under the registry lock on the live session, unlike the scan for unlinked
               // files, because it concerns a single note.
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 auto entries = list_note_attachments(session, *note);
                 if (!entries) return std::unexpected(error_text(entries.error()));
                 return attachment_entries_json(*entries);
               });
             }});
  table.add({.name = "resolve_attachment", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string, bool>(ctx.json_args(), "target", "from", "wikilink");
               if (!args) return std::unexpected(std::move(args.error()));
               // `target` is link text as written in a note and goes to the core unchecked by
               // `vault_path_arg`; only `from` has to be a valid vault path.
               const auto& [target, from_text, wikilink] = *args;
               auto from = vault_path_arg(from_text);
               if (!from) return std::unexpected(std::move(from.error()));
               auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
               if (!handle) return std::unexpected(std::move(handle.error()));
               auto found = resolve_attachment_core(*handle, target, *from, wikilink);
               if (!found) return std::unexpected(error_text(found.error()));
               // A target that matches nothing answers null; errors are kept for a failed lookup.
               return path_or_null(*found);
             }});
  // Two texts in, one out: answered on the calling thread, no session and no file.
  table.add({.name = "attachment_link", .mode = RunMode::AtOnce, .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string>(ctx.json_args(), "note", "path");
               if (!args) return std::unexpected(std::move(args.error()));
               auto note = vault_path_arg(std::get<0>(*args));
               if (!note) return std::unexpected(std::move(note.error()));
               auto path = vault_path_arg(std::get<1>(*args));
               if (!path) return std::unexpected(std::move(path.error()));
               // Works on the two paths alone, so neither file has to exist and the result says
               // nothing about whether they do.
               return nlohmann::ordered_json(relative_path_from_note(*note, *path));
             }});
  table.add({.name = "resolve_local_image_asset", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string>(ctx.json_args(), "note", "target");
               if (!args) return std::unexpected(std::move(args.error()));
               auto note = vault_path_arg(std::get<0>(*args));
               if (!note) return std::unexpected(std::move(note.error()));
               using Loaded = std::optional<std::pair<VaultPath, std::string>>;
               // The result has three outcomes: an error, an empty optional when there is no image
               // to give, or the path with the loaded bytes. The bytes are returned by value, so
               // they can be used once the session is out of reach.
               auto loaded = with_window_session(*ctx.app.state, ctx.call.window,
                                                 [&](WindowSession& session) -> std::expected<Loaded, std::string> {
                                                   return load_local_image(session, *note, std::get<1>(*args));
                                                 });
               // The error is already a text here, so it is passed on without `error_text`.
               if (!loaded) return std::unexpected(std::move(loaded.error()));
               if (!*loaded) return nlohmann::ordered_json(nullptr);
               // Encoded after the registry lock is released.
               auto url = image_data_url((*loaded)->first, (*loaded)->second);
               // Null also covers an image that was loaded but for which no data URL could be
               // made, so the caller cannot tell the two cases apart.
               return url ? nlohmann::ordered_json(std::move(*url)) : nlohmann::ordered_json(nullptr);
             }});
  table.add({.name = "save_attachment", .run = [](CommandContext& ctx) -> Answer {
               // The file's bytes travel as the raw body and not inside JSON; note, name and mime
               // are the text fields that come with it.
               auto args = read_raw_args(ctx.call.args, {"note", "name", "mime"});
               if (!args) return std::unexpected(std::move(args.error()));
               auto note = vault_path_arg(args->text("note"));
               if (!note) return std::unexpected(std::move(note.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 // `name` and `mime` are handed over as received, and only the note is checked
                 // beforehand. The caller should use the answer built from `saved` instead of
                 // assuming the name it sent.
                 auto saved = store_attachment(session, *note, args->text("name"), args->text("mime"), *args->body);
                 if (!saved) return std::unexpected(error_text(saved.error()));
                 return saved_attachment_json(*saved);
               });
             }});
}

}  // namespace mf
