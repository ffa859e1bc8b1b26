/*
 * Registers the commands that resolve links for the editor and those that preview or carry out
 * moves which also update links. The editor commands read their arguments, copy the window's
 * session and run one core on the copy. The move commands go in stages: check the arguments, ask
 * the index which notes link to what moves, then compute a preview or plan on a fresh session
 * copy. Only the final step of a move touches the live session, and it does so under the registry
 * lock. Failures at any stage end the command with a text.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/index_jobs.h"
#include "apps/desktop/listing_first.h"
#include "core/links/editor_links.h"
#include "core/links/moves.h"
#include "core/vault/name.h"

namespace mf {

namespace {

// The editor's link commands: the text argument (if any) and the path are read, the path is
// checked before the session is looked up, and the core runs on a copy of the session outside
// the registry lock.
template <class Core, class ToJson>
Answer editor_link_command(CommandContext& ctx, std::optional<std::string_view> text_key, std::string_view path_key,
                           Core core, ToJson to_json) {
  // Stays empty when the command has no text argument. The core is still passed it and has to
  // ignore it.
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
  // The core sees the session as it was when copied; a change made meanwhile in the window doesn't
  // reach it.
  auto result = core(*handle, text, *path);
  if (!result) return std::unexpected(error_text(result.error()));
  return to_json(*result);
}

// ---- link-aware renames and moves ----

using Candidates = std::vector<VaultPath>;

// The vault window's handle and listing for a link search; a file window is refused before any
// listing is taken.
std::expected<IndexJob, std::string> link_search_job(AppState& state, std::string_view window) {
  auto handle = clone_window_session(state, window);
  if (!handle) return std::unexpected(std::move(handle.error()));
  if (handle->file) return std::unexpected(error_text(WorkspaceError::outside_vault()));
  auto listing = session_file_listing(*handle);
  if (!listing) return std::unexpected(error_text(listing.error()));
  // Handle and listing travel together, so the index search works on the files of the same session
  // copy.
  return IndexJob{std::move(*handle), std::move(*listing)};
}

// The notes the index knows to link to what the renames move.
std::expected<Candidates, std::string> linking_notes_task(AppState& state, const IndexJob& job,
                                                          std::vector<VaultPathRemap> renames) {
  // Captures renames by reference. That holds because run_index_job hands back the finished
  // candidates before this function returns.
  const TypedIndexCore<Candidates> core = [&](IndexState& index, const IndexJob& own) {
    return std::expected<Candidates, std::string>(notes_linking_to(index, listing_paths(own.listing), renames));
  };
  return run_index_job(state, job, core);
}

// The candidate notes of moving a note or a folder from `from` to `to`.
std::expected<Candidates, std::string> run_blocking_listing(AppState& state, std::string_view window,
                                                            const VaultPath& from, const VaultPath& to,
                                                            bool is_folder) {
  auto job = link_search_job(state, window);
  if (!job) return std::unexpected(std::move(job.error()));
  // Turns the one move into the list of renames it means for the listed files, so that links to
  // notes inside a moved folder can be searched for as well.
  auto renames = remap_under_folder(listing_paths(job->listing), from, to, is_folder);
  if (!renames) return std::unexpected(error_text(renames.error()));
  return linking_notes_task(state, *job, std::move(*renames));
}

// What the preview and move cores need. The name is kept as the page sent it, since the cores are
// given the folder and the name separately.
struct LinkMoveArgs {
  VaultPath from;
  VaultPath to_dir;
  std::string name;
  Candidates candidates;
};

// The front half of a note's or a folder's preview and move: arguments, the target, and the
// candidate notes from the index.
std::expected<LinkMoveArgs, std::string> link_move_args(CommandContext& ctx, std::string_view to_key, bool is_folder) {
  // The second key differs by command, toDir for a note and toParent for a folder, so error texts
  // name the key the page really used.
  auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "from", to_key, "name");
  if (!args) return std::unexpected(std::move(args.error()));
  auto& [from_text, to_text, name] = *args;
  auto from = vault_path_arg(from_text);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to_dir = vault_path_arg(to_text);
  if (!to_dir) return std::unexpected(std::move(to_dir.error()));
  // Folder and note names follow different rules, so the flag picks the check. A bad name ends the
  // command here, before a listing is taken or the index is asked.
  auto file_name = is_folder ? validate_name(name) : note_file_name(name);
  if (!file_name) return std::unexpected(error_text(file_name.error()));
  // The full target is needed for the index search alone. Moving the folder New to the parent old
  // under the name New gives old/New; the result below carries the parent and the name instead.
  auto to = join_vault_path(*to_dir, *file_name);
  if (!to) return std::unexpected(error_text(to.error()));
  auto candidates = run_blocking_listing(*ctx.app.state, ctx.call.window, *from, *to, is_folder);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // The arguments are moved out only now, after their last use in the search above.
  return LinkMoveArgs{std::move(*from), std::move(*to_dir), std::move(name), std::move(*candidates)};
}

// The counterpart for a selection of several paths. It has no name field, because the items only
// change folder.
struct ManyMoveArgs {
  std::vector<VaultPath> paths;
  VaultPath to_dir;
  Candidates candidates;
};

// The front half of both many-move commands; the selection's refusals come before the index.
std::expected<ManyMoveArgs, std::string> plan_many_link_change(CommandContext& ctx) {
  auto args = read_args<std::vector<std::string>, std::string>(ctx.json_args(), "paths", "toDir");
  if (!args) return std::unexpected(std::move(args.error()));
  // The whole selection is parsed at once, so a path that fails to parse refuses the command
  // before a session is copied.
  auto paths = parse_vault_paths(std::get<0>(*args));
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto to_dir = vault_path_arg(std::get<1>(*args));
  if (!to_dir) return std::unexpected(std::move(to_dir.error()));
  auto job = link_search_job(*ctx.app.state, ctx.call.window);
  if (!job) return std::unexpected(std::move(job.error()));
  // Needs the session and the listing, so it comes after the job is made. The renames it returns
  // then drive the index search.
  auto renames = many_move_targets(job->session, job->listing, *paths, *to_dir);
  if (!renames) return std::unexpected(error_text(renames.error()));
  auto candidates = linking_notes_task(*ctx.app.state, *job, std::move(*renames));
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  return ManyMoveArgs{std::move(*paths), std::move(*to_dir), std::move(*candidates)};
}

// Runs a core on a fresh copy of the calling window's session.
template <class Core>
Answer on_fresh_handle(CommandContext& ctx, Core core) {
  // This copy is taken after the index search, so the core sees the session as it is now and not
  // as it was when the search began.
  auto handle = clone_window_session(*ctx.app.state, ctx.call.window);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return core(*handle);
}

// Brings the previews for one item and for many to the same answer form.
Answer preview_answer(const WorkspaceResult<LinkUpdatePreview>& preview) {
  if (!preview) return std::unexpected(error_text(preview.error()));
  return link_update_preview_json(*preview);
}

// Carries a plan out on the live session, under the registry lock.
Answer apply_answer(CommandContext& ctx, WorkspaceResult<LinkMovePlan> plan) {
  // A plan that failed is answered here, so no listing is made and the lock isn't taken for it.
  if (!plan) return std::unexpected(error_text(plan.error()));
  // The renames check the name and move the favorites against a listing made before the lock.
  return with_listing_first(*ctx.app.state, ctx.call.window, [](WindowSession&) { return true; }, [&](WindowSession& session) -> Answer {
    // The plan is moved from here, so this body can be run only once for a command.
    auto result = apply_link_moves(session, std::move(*plan));
    if (!result) return std::unexpected(error_text(result.error()));
    return move_result_json(*result);
  });
}

// The cores of a note's or a folder's move, which take the same inputs.
template <class T>
using MoveCore = WorkspaceResult<T> (*)(const SessionHandle&, const VaultPath&, const VaultPath&, std::string_view,
                                        std::span<const VaultPath>);

// Shared by the note and folder previews, which differ only in key, flag and core. Nothing is
// written: the result describes what a move would change.
Answer preview_link_updates(CommandContext& ctx, std::string_view to_key, bool is_folder,
                            MoveCore<LinkUpdatePreview> core) {
  // Both session copies are short-lived. The one used for the search ends with this call, and the
  // core below gets a new one.
  auto args = link_move_args(ctx, to_key, is_folder);
  if (!args) return std::unexpected(std::move(args.error()));
  return on_fresh_handle(ctx, [&](const SessionHandle& handle) {
    return preview_answer(core(handle, args->from, args->to_dir, args->name, args->candidates));
  });
}

// The same path as the preview, except that the core returns a plan, which is then applied to the
// live session.
Answer move_with_links(CommandContext& ctx, std::string_view to_key, bool is_folder, MoveCore<LinkMovePlan> plan) {
  auto args = link_move_args(ctx, to_key, is_folder);
  if (!args) return std::unexpected(std::move(args.error()));
  return on_fresh_handle(ctx, [&](const SessionHandle& handle) {
    // The plan is computed in full from the copy before apply_answer starts, so reading notes for
    // it doesn't hold the registry lock.
    return apply_answer(ctx, plan(handle, args->from, args->to_dir, args->name, args->candidates));
  });
}

}  // namespace

// The previews and moves search the index and read many notes: they run on the index pool.
void add_link_commands(CommandTable& table) {
  // The four editor commands from here on set no run mode and so use the table's default, unlike
  // the index commands below.
  table.add({.name = "resolve_wikilink", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(ctx, "inner", "from", resolve_wikilink_core,
                                          [](const std::optional<VaultPath>& path) {
                                            // A link that leads nowhere is a normal answer, null,
                                            // and not a failure. Both branches are spelled out as
                                            // JSON so that the conditional has one type.
                                            return path ? nlohmann::ordered_json(path->str())
                                                        : nlohmann::ordered_json(nullptr);
                                          });
             }});
  table.add({.name = "wikilink_target", .run = [](CommandContext& ctx) -> Answer {
               return editor_link_command(
                   ctx, std::nullopt, "path",
                   [](const SessionHandle& handle, const std::string&, const VaultPath& path) {
                     // Drops the unused text, because the shared helper calls each core with three
                     // arguments.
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

  table.add({.name = "preview_document_link_updates", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               // The key and the flag must agree: toDir goes with false for notes, toParent with
               // true for folders. A wrong flag would apply the other kind's name rule and rename
               // mapping.
               return preview_link_updates(ctx, "toDir", false, preview_document_link_updates_core);
             }});
  table.add({.name = "preview_folder_link_updates", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               return preview_link_updates(ctx, "toParent", true, preview_folder_link_updates_core);
             }});
  table.add({.name = "rename_document_with_links", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               // Takes the same arguments as the note preview, but searches the index again and
               // doesn't rely on an earlier preview.
               return move_with_links(ctx, "toDir", false, plan_document_move_with_links);
             }});
  table.add({.name = "rename_folder_with_links", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               return move_with_links(ctx, "toParent", true, plan_folder_move_with_links);
             }});
  table.add({.name = "preview_many_link_updates", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto args = plan_many_link_change(ctx);
               if (!args) return std::unexpected(std::move(args.error()));
               return on_fresh_handle(ctx, [&](const SessionHandle& handle) {
                 // The candidates limit which notes the core has to look at for links.
                 return preview_answer(preview_many_link_updates_core(handle, args->paths, args->to_dir, args->candidates));
               });
             }});
  table.add({.name = "move_many_with_links", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               auto args = plan_many_link_change(ctx);
               if (!args) return std::unexpected(std::move(args.error()));
               return on_fresh_handle(ctx, [&](const SessionHandle& handle) {
                 // Uses the same front half as the many-item preview, so both refuse the same
                 // selections; only the last step differs.
                 return apply_answer(ctx, plan_many_move_with_links(handle, args->paths, args->to_dir, args->candidates));
               });
             }});
}

}  // namespace mf
