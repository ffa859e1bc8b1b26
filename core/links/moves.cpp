/*
 * Plans a move together with the link edits it calls for, and carries both out. The planning
 * functions work out the target, check it, and store the edits beside the original request in a
 * LinkMovePlan. apply_link_moves compares the planned notes with the disk, plans again if one has
 * changed, and then picks the executor for the kind of move. Files move first and notes are
 * rewritten after, because the new link texts are right only once everything is in its new place.
 * A refusal before anything has moved is an error, while trouble after a move is reported as a
 * warning in the result. A separate search over the index finds the notes whose links a set of
 * renames affects.
 */
#include "core/links/moves.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/sha256.h"
#include "core/markdown/wikilink.h"
#include "core/save/document.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"
#include "core/workspace/names.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

// A note moves alone: the checks of the rename, then the plan of [(from, to)]. None when the
// note stays where it is.
WorkspaceResult<std::optional<LinkUpdatePlan>> plan_document_links(const SessionHandle& handle, const VaultPath& from,
                                                                   const VaultPath& to_dir, std::string_view name,
                                                                   std::span<const VaultPath> candidates) {
  auto to = note_path_for_title(to_dir, name);
  if (!to) return std::unexpected(std::move(to.error()));
  // An empty optional is a success with nothing to do, which callers must tell apart from an
  // error.
  if (*to == from) return std::optional<LinkUpdatePlan>();
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));
  // One pass answers two questions: whether the note is still listed, and whether another note has
  // the target's name key. The note itself is left out of the second check, so a new name with the
  // same key as the old one is not refused because of itself.
  bool listed = false;
  for (const ScannedNote& note : listing->notes) {
    if (note.path == from) {
      listed = true;
    } else if (eq_name_key(note.path, *to)) {
      return std::unexpected(WorkspaceError::already_exists(to->str()));
    }
  }
  if (!listed) return std::unexpected(WorkspaceError::not_found(from.str()));
  // The moving note is planned too, even when the caller did not name it, because its own links
  // are read from its new folder afterwards.
  const VaultPath own[] = {from};
  const std::vector<VaultPath> notes = union_paths(candidates, own);
  const VaultPathRemap renames[] = {{from, *to}};
  // NoMove, because the single note is already described by `renames` and no other file changes
  // place.
  auto plan = plan_link_updates(handle, renames, notes, NoMove{});
  if (!plan) return std::unexpected(std::move(plan.error()));
  return std::optional<LinkUpdatePlan>(std::move(*plan));
}

// Shared by planning and applying, so both arrive at the same target for the same request. The
// validated form of the name is joined, not the text as typed.
WorkspaceResult<VaultPath> folder_target(const VaultPath& to_parent, std::string_view name) {
  auto validated = validate_name(name);
  if (!validated) return std::unexpected(WorkspaceError::from_name(validated.error()));
  auto to = join_vault_path(to_parent, *validated);
  if (!to) return std::unexpected(WorkspaceError::from_path(to.error()));
  return std::move(*to);
}

// The renames are kept beside the link plan because the executor needs them again when it writes
// the notes.
struct FolderLinks {
  std::vector<VaultPathRemap> renames;
  std::optional<LinkUpdatePlan> plan;  // none when the folder stays where it is
};

WorkspaceResult<FolderLinks> plan_folder_links(const SessionHandle& handle, const VaultPath& from,
                                               const VaultPath& to_parent, std::string_view name,
                                               std::span<const VaultPath> candidates) {
  auto to = folder_target(to_parent, name);
  if (!to) return std::unexpected(std::move(to.error()));
  // No renames and no plan: the caller sees a success without anything to update.
  if (*to == from) return FolderLinks{};
  auto renames = folder_move_renames(handle, from, *to);
  if (!renames) return std::unexpected(std::move(renames.error()));
  // Notes inside the folder join the candidates under their old paths, since the move can change
  // what their own links find.
  const std::vector<VaultPath> notes = union_paths(candidates, old_paths(*renames));
  // FolderMove tells the planner that attachments in the folder travel along, so a link from a
  // note to an image in the same moved folder can stay as it is.
  auto plan = plan_link_updates(handle, *renames, notes, FolderMove{from, *to});
  if (!plan) return std::unexpected(std::move(plan.error()));
  return FolderLinks{std::move(*renames), std::move(*plan)};
}

// Without a link plan the edits stay empty but the kind is still set, so applying the result goes
// through the usual executor.
LinkMovePlan move_plan(std::span<const VaultPath> candidates, std::optional<LinkUpdatePlan> links, LinkMoveKind kind) {
  LinkMovePlan plan{.candidates = {candidates.begin(), candidates.end()}, .edits = {}, .refused = {},
                    .kind = std::move(kind)};
  if (links) {
    plan.edits = std::move(links->notes);
    plan.refused = std::move(links->refused);
  }
  return plan;
}

// ---- the executor ----

// Every planned note still holds the bytes it was planned from.
bool plan_still_holds(const VaultStorage& storage, std::span<const NoteRewrite> edits) {
  for (const NoteRewrite& edit : edits) {
    // A note that can no longer be read counts as changed, which leads to a new plan instead of a
    // write based on old text.
    auto bytes = storage.read_vault_file(edit.path);
    if (!bytes || content_sha256(*bytes) != edit.sha256) return false;
  }
  return true;
}

// Repeats the planning of the original request against the session as it is now, with the same
// candidates. The edits, refusals and renames of the old plan are not reused.
WorkspaceResult<LinkMovePlan> plan_again(const WindowSession& session, const LinkMovePlan& plan) {
  const SessionHandle handle = clone_session_handle(session);
  // Holds references only, to the handle and the old plan; both live until the visit returns.
  struct Visit {
    const SessionHandle& handle;
    const std::vector<VaultPath>& candidates;
    WorkspaceResult<LinkMovePlan> operator()(const DocumentMoveKind& k) const {
      return plan_document_move_with_links(handle, k.from, k.to_dir, k.name, candidates);
    }
    WorkspaceResult<LinkMovePlan> operator()(const FolderMoveKind& k) const {
      return plan_folder_move_with_links(handle, k.from, k.to_parent, k.name, candidates);
    }
    WorkspaceResult<LinkMovePlan> operator()(const ManyMoveKind& k) const {
      return plan_many_move_with_links(handle, k.paths, k.to_dir, candidates);
    }
    // An attachment move brings its own planning function, so this code does not need to know how
    // that plan was made.
    WorkspaceResult<LinkMovePlan> operator()(const AttachmentMoveKind& k) const { return k.plan_again(handle, candidates); }
  };
  return std::visit(Visit{handle, plan.candidates}, plan.kind);
}

// A rename core's outcome as the executor takes it: a failure to reopen the moved note means the
// move happened, and the move goes on with that text in its warning.
struct Moved {
  MovedItem item;
  std::optional<std::string> reopen_failure;
};

// Sorts the outcome of a rename into three: done, done but not reopened, and not done. Only
// CannotOpen belongs to the second group; any other error is passed on as a failed move.
WorkspaceResult<Moved> moved_unless_failed(WorkspaceResult<MovedItem> result, const VaultPath& target) {
  if (result) return Moved{std::move(*result), std::nullopt};
  if (result.error().kind != WorkspaceError::Kind::CannotOpen) return std::unexpected(std::move(result.error()));
  // The core returned no item in this case, so the path comes from the caller's target and there
  // is no document to hand over.
  return Moved{MovedItem{target.str(), std::nullopt}, error_text(result.error())};
}

// The number of links the plan meant to change, set against the number really fixed when the
// outcome text is made.
std::uint64_t planned_links(std::span<const NoteRewrite> edits) {
  std::uint64_t total = 0;
  for (const NoteRewrite& edit : edits) total += edit.links;
  return total;
}

// The notes written after the move, and the warning of everything that did not go as planned.
MoveResult write_after_move(WindowSession& session, const LinkMovePlan& plan, std::span<const VaultPathRemap> renames,
                            std::string_view lead, MovedItem moved, std::span<const std::string> reopen_failures) {
  // The edits name notes by their paths before the move, so the renames are needed to find those
  // that have moved since.
  const RewriteReport report = write_rewritten_notes(session, plan.edits, renames);
  // No text means that the link updates gave nothing to report; the warning then starts out empty.
  std::string warning = link_outcome_text(lead, planned_links(plan.edits), report.fixed_links, report.failures)
                            .value_or(std::string());
  // The lead sentence, which says that the move itself succeeded, has to open the warning. It is
  // put in here only if the link outcome has not already started the text, so it does not appear
  // twice.
  auto add = [&](const std::string& sentence) {
    if (warning.empty()) warning = lead;
    warning += " " + sentence;
  };
  if (!plan.refused.empty()) {
    add(fmt::format("링크 {}개는 새 이름을 링크로 적을 수 없어 그대로 두었습니다: {}", plan.refused.size(),
                    fmt::join(plan.refused, " / ")));
  }
  for (const std::string& failure : reopen_failures) add(failure);
  // The page gets the open note with its rewritten links.
  if (moved.doc) moved.doc = session.document ? std::optional(clone_document(*session.document)) : std::nullopt;
  // An empty warning becomes none, so a caller can test for its presence alone.
  return MoveResult{std::move(moved), report.fixed_links,
                    warning.empty() ? std::nullopt : std::optional<std::string>(std::move(warning))};
}

// A path without a file name gives empty text instead of an error.
std::string file_name_text(const VaultPath& path) { return vault_path_file_name(path).value_or(std::string()); }

WorkspaceResult<MoveResult> apply_document(WindowSession& session, const LinkMovePlan& plan, const DocumentMoveKind& k) {
  // Worked out again here because a rename that fails only at reopening does not say where the
  // note went.
  auto target = note_path_for_title(k.to_dir, k.name);
  auto moved = moved_unless_failed(rename_document_core(session, k.from, k.to_dir, k.name), target.value_or(k.from));
  if (!moved) return std::unexpected(std::move(moved.error()));
  // The note did not change place, so no note is written and no link is counted.
  if (moved->item.path == k.from.str()) return MoveResult{std::move(moved->item), 0, std::nullopt};
  const VaultPathRemap renames[] = {{k.from, *target}};
  std::vector<std::string> reopen;
  if (moved->reopen_failure) reopen.push_back(*moved->reopen_failure);
  return write_after_move(session, plan, renames, "노트는 옮겼습니다.", std::move(moved->item), reopen);
}

WorkspaceResult<MoveResult> apply_folder(WindowSession& session, const LinkMovePlan& plan, const FolderMoveKind& k) {
  auto target = folder_target(k.to_parent, k.name);
  auto moved = moved_unless_failed(rename_folder_core(session, k.from, k.to_parent, k.name), target.value_or(k.from));
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (moved->item.path == k.from.str()) return MoveResult{std::move(moved->item), 0, std::nullopt};
  std::vector<std::string> reopen;
  if (moved->reopen_failure) reopen.push_back(*moved->reopen_failure);
  // Uses the renames stored with the plan: the folder has already moved, so its notes can no
  // longer be listed under their old paths.
  return write_after_move(session, plan, k.renames, "폴더는 옮겼습니다.", std::move(moved->item), reopen);
}

WorkspaceResult<MoveResult> apply_many(WindowSession& session, const LinkMovePlan& plan, const ManyMoveKind& k) {
  // Dropped before the first rename, so that a return partway through does not leave a listing
  // from before the moves.
  session.listing_cache.reset();
  // Checked for the whole plan before anything moves. Found out only at the open note's turn, the
  // conflict would stop the move with earlier items already in their new place.
  if (session.document && session.pending_conflict) {
    for (const auto& [from, to] : k.plan.renames) {
      if (from == session.document->path) return std::unexpected(WorkspaceError::resolve_conflict_first());
    }
  }
  // Holds the open document if one of the items brings it back, so that it can go into the single
  // result for the whole move.
  std::optional<OpenedDocument> reopened;
  std::vector<std::string> reopen_failures;
  std::size_t done = 0;
  for (const ManyMoveItem& item : k.plan.items) {
    // A note keeps its whole file name as its title, so "x.md.md" stays "x.md.md".
    auto result = item.is_folder
                      ? rename_folder_core(session, item.from, k.to_dir, file_name_text(item.to))
                      : rename_document_core(session, item.from, k.to_dir, file_name_text(item.from));
    auto moved = moved_unless_failed(std::move(result), item.to);
    if (!moved) {
      // If the first item fails, nothing has moved and a plain error is right. Later, an error
      // would hide the items already moved, so a result with a warning is returned. With two of
      // three moved it names 2, and no links are rewritten, because the planned texts assume that
      // all items arrived.
      if (done == 0) return std::unexpected(std::move(moved.error()));
      return MoveResult{MovedItem{k.to_dir.str(), std::move(reopened)}, 0,
                        fmt::format("{}개는 옮겼지만 나머지는 옮기지 못했고, 링크는 고치지 않았습니다: {}", done,
                                    error_text(moved.error()))};
    }
    if (moved->item.doc) reopened = std::move(moved->item.doc);
    if (moved->reopen_failure) reopen_failures.push_back(*moved->reopen_failure);
    ++done;
  }
  // The result names the target folder, since no single item stands for the whole move.
  return write_after_move(session, plan, k.plan.renames, "모두 옮겼습니다.", MovedItem{k.to_dir.str(), std::move(reopened)},
                          reopen_failures);
}

// The file moves without replacing anything; the notes are written with no renames (no note moves).
WorkspaceResult<MoveResult> apply_attachment(WindowSession& session, const LinkMovePlan& plan,
                                             const AttachmentMoveKind& k) {
  session.listing_cache.reset();
  if (session.is_file_session()) return std::unexpected(WorkspaceError::outside_vault());
  // Checked at this point as well as when planning, because files may have changed in between.
  if (auto checked = validate_attachment_move(session.storage, k.from, k.to); !checked)
    return std::unexpected(std::move(checked.error()));
  MovedItem moved{k.to.str(), std::nullopt};
  // The same path is a success without a rename, but only after the check above has passed.
  if (k.from == k.to) return MoveResult{std::move(moved), 0, std::nullopt};
  if (auto renamed = session.storage.rename_vault_file(k.from, k.to); !renamed)
    return std::unexpected(map_storage_error(renamed.error(), k.from.str()));
  // An attachment is not opened as a note, so there are no reopen failures to pass on.
  return write_after_move(session, plan, {}, "첨부 파일은 옮겼습니다.", std::move(moved), {});
}

}  // namespace

// Finds the notes with at least one link that leads to a renamed note or would lead somewhere else
// after the renames. It reads the links from the index, not from the files, and a note the index
// does not hold is passed over.
std::vector<VaultPath> notes_linking_to(const IndexState& index, std::span<const VaultPath> notes,
                                        std::span<const VaultPathRemap> renames) {
  std::unordered_set<std::string> old_keys;
  for (const auto& [from, to] : renames) old_keys.insert(note_link_key(from));
  const RenameContext context(std::vector<VaultPath>(notes.begin(), notes.end()), renames);
  std::vector<VaultPath> found;
  for (const VaultPath& note : notes) {
    auto indexed = index.notes.find(note.str());
    if (indexed == index.notes.end()) continue;
    for (const IndexedLink& link : indexed->second.links) {
      // A cheap filter before the resolving below: a link can be affected only if its key is an
      // old name, or a new name that could now capture it.
      const bool old_name = old_keys.contains(link.name_key);
      if (!old_name && !context.new_name_key(link.name_key)) continue;
      // A link that finds no note before the renames has no meaning to preserve, so it is skipped
      // even if a new name would make it resolve.
      const std::optional<VaultPath> now = context.before().resolve(link.target, note);
      if (!now) continue;
      // The second half catches links to notes that keep their path. If "long/y.md" becomes
      // "x.md", a link [[x]] that meant "s/x.md" may then find the new note instead. The later
      // lookup starts from the note's own new place, since that can change the answer as well.
      const bool hit = context.renamed_to(*now) != nullptr ||
                       context.after().resolve(link.target, context.place_after(note)) != now;
      if (hit) {
        found.push_back(note);
        // One affected link is enough, and stopping here keeps the note from being added once for
        // each link.
        break;
      }
    }
  }
  // Sorted by path text, so the result does not depend on the order in which the notes were passed
  // in.
  std::sort(found.begin(), found.end(), [](const VaultPath& a, const VaultPath& b) { return a.str() < b.str(); });
  return found;
}

// The keys keep the order in which they are set, and "warning" is present even without a warning,
// as null.
nlohmann::ordered_json move_result_json(const MoveResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["moved"] = moved_item_json(result.moved);
  out["links"] = result.links;
  out["warning"] = result.warning ? nlohmann::ordered_json(*result.warning) : nlohmann::ordered_json(nullptr);
  return out;
}

WorkspaceResult<LinkUpdatePreview> preview_document_link_updates_core(const SessionHandle& handle, const VaultPath& from,
                                                                      const VaultPath& to_dir, std::string_view name,
                                                                      std::span<const VaultPath> candidates) {
  auto plan = plan_document_links(handle, from, to_dir, name, candidates);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The outer result is known to be a success here; the inner optional says whether the note moves
  // at all. A note that stays gives an empty preview, not an error.
  return *plan ? summarize_preview_items(std::move(**plan)) : LinkUpdatePreview{};
}

WorkspaceResult<LinkUpdatePreview> preview_folder_link_updates_core(const SessionHandle& handle, const VaultPath& from,
                                                                    const VaultPath& to_parent, std::string_view name,
                                                                    std::span<const VaultPath> candidates) {
  auto links = plan_folder_links(handle, from, to_parent, name, candidates);
  if (!links) return std::unexpected(std::move(links.error()));
  // A folder that stays where it is likewise gives an empty preview.
  return links->plan ? summarize_preview_items(std::move(*links->plan)) : LinkUpdatePreview{};
}

WorkspaceResult<LinkMovePlan> plan_document_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                            const VaultPath& to_dir, std::string_view name,
                                                            std::span<const VaultPath> candidates) {
  auto links = plan_document_links(handle, from, to_dir, name, candidates);
  if (!links) return std::unexpected(std::move(links.error()));
  // The name is copied into a string, because the plan may outlive the text the view points to.
  return move_plan(candidates, std::move(*links), DocumentMoveKind{from, to_dir, std::string(name)});
}

WorkspaceResult<LinkMovePlan> plan_folder_move_with_links(const SessionHandle& handle, const VaultPath& from,
                                                          const VaultPath& to_parent, std::string_view name,
                                                          std::span<const VaultPath> candidates) {
  auto links = plan_folder_links(handle, from, to_parent, name, candidates);
  if (!links) return std::unexpected(std::move(links.error()));
  // Plan and renames are moved out of two separate members, so the order in which the arguments
  // are evaluated does not matter.
  return move_plan(candidates, std::move(links->plan),
                   FolderMoveKind{from, to_parent, std::string(name), std::move(links->renames)});
}

// Takes the plan by value because it may have to be replaced. The check covers the notes to be
// edited, and a plan without edits passes it as it is.
WorkspaceResult<MoveResult> apply_link_moves(WindowSession& session, LinkMovePlan plan) {
  if (!plan_still_holds(session.storage, plan.edits)) {
    // Planned once more from the notes as they are now; that plan is used as it is.
    auto again = plan_again(session, plan);
    // If the request can no longer be planned, for instance because the target name has been
    // taken, this error ends the call before anything is moved.
    if (!again) return std::unexpected(std::move(again.error()));
    plan = std::move(*again);
  }
  // Built only after a possible new plan is in place, so that the executors see the edits and the
  // kind of the same plan.
  struct Visit {
    WindowSession& session;
    const LinkMovePlan& plan;
    WorkspaceResult<MoveResult> operator()(const DocumentMoveKind& k) const { return apply_document(session, plan, k); }
    WorkspaceResult<MoveResult> operator()(const FolderMoveKind& k) const { return apply_folder(session, plan, k); }
    WorkspaceResult<MoveResult> operator()(const ManyMoveKind& k) const { return apply_many(session, plan, k); }
    WorkspaceResult<MoveResult> operator()(const AttachmentMoveKind& k) const {
      return apply_attachment(session, plan, k);
    }
  };
  return std::visit(Visit{session, plan}, plan.kind);
}

}  // namespace mf
