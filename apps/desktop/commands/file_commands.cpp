/*
 * Registers the commands that create, rename, duplicate, copy in and trash notes and folders, and
 * the one that lists note templates. The small templates at the top carry the common path: read
 * the arguments, turn path texts into vault paths, then run a core operation on the calling
 * window's session and convert its result to JSON. Each command also states whether its operation
 * needs the vault's listing, which decides how on_session reaches the session. Bad arguments are
 * therefore answered before any listing is made.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/listing_first.h"
#include "core/fileops/fileops.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/names.h"

namespace mf {

namespace {

// Whether an operation checks names against the vault's listing: those that do walk it before
// the registry lock is taken (listing_first.h).
enum class Listing { Needed, Unneeded };

// Runs a file operation on the calling window's session; its error is answered as its text and
// its result through `to_json`.
template <class Operation, class ToJson>
Answer on_session(CommandContext& ctx, Listing listing, Operation operation, ToJson to_json) {
  // Both ways of reaching the session below share this body, so errors and results are answered
  // alike with or without a listing.
  auto run = [&](WindowSession& session) -> Answer {
    auto result = operation(session);
    if (!result) return std::unexpected(error_text(result.error()));
    // Decided at compile time: an operation without a value has nothing to pass to `to_json`, and
    // dereferencing its result to get an argument would not compile.
    if constexpr (std::is_void_v<typename decltype(result)::value_type>) {
      return nlohmann::json(nullptr);
    } else {
      return to_json(*result);
    }
  };
  if (listing == Listing::Unneeded) return with_window_session(*ctx.app.state, ctx.call.window, run);
  // The test is always true, so these operations ask for a listing on each call, unlike the
  // favorite commands, which ask only when their events are not cached.
  return with_listing_first(*ctx.app.state, ctx.call.window, [](WindowSession&) { return true; }, run);
}

// Accepts and ignores any result, so the page gets null whatever value the operation returns.
constexpr auto kNoResult = [](auto&&...) { return nlohmann::json(nullptr); };
// Operations that answer a path return either a VaultPath or something JSON can already hold; this
// one converter serves both.
constexpr auto kPathText = [](const auto& path) -> nlohmann::json {
  if constexpr (std::is_same_v<std::decay_t<decltype(path)>, VaultPath>) {
    return path.str();
  } else {
    return path;
  }
};

// The commands of one folder (or file) argument and one name: the path is read and checked
// before the session is looked up.
template <class Operation, class ToJson>
Answer path_and_name(CommandContext& ctx, std::string_view path_key, Listing listing, Operation operation,
                     ToJson to_json) {
  // The values come back in the order of the keys: first the path under `path_key`, then the name.
  auto args = read_args<std::string, std::string>(ctx.json_args(), path_key, "name");
  if (!args) return std::unexpected(std::move(args.error()));
  auto path = vault_path_arg(std::get<0>(*args));
  if (!path) return std::unexpected(std::move(path.error()));
  // A reference into `args`, which outlives the operation because on_session returns only after
  // running it. The name is passed on as received; judging it is left to the operation.
  const std::string& name = std::get<1>(*args);
  return on_session(ctx, listing, [&](WindowSession& s) { return operation(s, *path, name); }, to_json);
}

// The variant for commands whose only argument is a path, with the same order of checks as
// path_and_name.
template <class Operation, class ToJson>
Answer one_path(CommandContext& ctx, std::string_view key, Listing listing, Operation operation, ToJson to_json) {
  auto text = ctx.json_args().required<std::string>(key);
  if (!text) return std::unexpected(std::move(text.error()));
  auto path = vault_path_arg(*text);
  if (!path) return std::unexpected(std::move(path.error()));
  return on_session(ctx, listing, [&](WindowSession& s) { return operation(s, *path); }, to_json);
}

// rename_document and rename_folder: `from` and the destination folder are both checked first.
template <class Rename>
Answer rename(CommandContext& ctx, std::string_view to_key, Rename rename_core) {
  // The key of the destination differs by command, `toDir` for documents and `toParent` for
  // folders, so the caller supplies it. An empty destination text is accepted and means the top of
  // the vault.
  auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "from", to_key, "name");
  if (!args) return std::unexpected(std::move(args.error()));
  const auto& [from_text, to_text, name] = *args;
  auto from = vault_path_arg(from_text);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = vault_path_arg(to_text);
  if (!to) return std::unexpected(std::move(to.error()));
  // The name check and the favorites that follow the move both list the vault.
  return on_session(
      ctx, Listing::Needed, [&](WindowSession& s) { return rename_core(s, *from, *to, name); },
      [](const MovedItem& item) { return moved_item_json(item); });
}

nlohmann::ordered_json document_json(const OpenedDocument& document) { return opened_document_json(document); }

}  // namespace

void add_file_commands(CommandTable& table) {
  table.add({.name = "create_document", .run = [](CommandContext& ctx) -> Answer {
               return path_and_name(ctx, "dir", Listing::Needed, create_document_core, document_json);
             }});
  // Spelled out instead of using path_and_name, because it has a third argument and a step to take
  // before the session operation.
  table.add({.name = "create_document_with_content", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string, std::string>(ctx.json_args(), "dir", "name", "text");
               if (!args) return std::unexpected(std::move(args.error()));
               const auto& [dir_text, name, text] = *args;
               auto dir = vault_path_arg(dir_text);
               if (!dir) return std::unexpected(std::move(dir.error()));
               // The vault's line ending, for a text with line breaks, when nothing worked it out yet.
               vault_eol_first(*ctx.app.state, ctx.call.window, [&](const WindowSession& session) {
                 // Text on a single line has no line break to convert, so `hello` skips this step
                 // while `a` and `b` on two lines ask for it. A file session has no vault to take
                 // a line ending from.
                 return !session.is_file_session() && text.find('\n') != std::string::npos;
               });
               // Must come after the line-ending step, so that the ending is worked out by the
               // time the note is written.
               return on_session(
                   ctx, Listing::Needed,
                   [&](WindowSession& s) { return create_document_with_content_core(s, *dir, name, text); },
                   document_json);
             }});
  table.add({.name = "note_templates", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "folder", Listing::Unneeded, note_templates_core, [](const std::vector<NoteTemplate>& list) {
                 // An explicit array, so a folder without templates answers `[]` and not null.
                 nlohmann::ordered_json out = nlohmann::ordered_json::array();
                 for (const NoteTemplate& t : list) out.push_back(note_template_json(t));
                 return out;
               });
             }});
  table.add({.name = "create_folder", .run = [](CommandContext& ctx) -> Answer {
               return path_and_name(ctx, "parent", Listing::Unneeded, create_folder_core, kPathText);
             }});
  table.add({.name = "rename_document", .run = [](CommandContext& ctx) -> Answer {
               return rename(ctx, "toDir", rename_document_core);
             }});
  table.add({.name = "rename_folder", .run = [](CommandContext& ctx) -> Answer {
               return rename(ctx, "toParent", rename_folder_core);
             }});
  table.add({.name = "duplicate_document", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "path", Listing::Needed, duplicate_document_core, kPathText);
             }});
  table.add({.name = "copy_in", .run = [](CommandContext& ctx) -> Answer {
               // The content arrives as a raw body beside the named values `dir` and `name`, hence
               // a different reader from the other commands.
               auto args = read_raw_args(ctx.call.args, {"dir", "name"});
               if (!args) return std::unexpected(std::move(args.error()));
               auto dir = vault_path_arg(args->text("dir"));
               if (!dir) return std::unexpected(std::move(dir.error()));
               // Only a note's name is checked against the listing.
               auto checked = check_insertable_name(args->text("name"), true);
               // The checked name only selects the listing: `memo.md` needs one, `photo.png` does
               // not. A name that fails the check also goes without, and its error is not answered
               // here; copy_in_core receives the name as it was sent.
               const Listing listing = checked && has_md_extension(*checked) ? Listing::Needed : Listing::Unneeded;
               return on_session(
                   ctx, listing,
                   [&](WindowSession& s) { return copy_in_core(s, *dir, args->text("name"), *args->body); },
                   kPathText);
             }});
  table.add({.name = "trash_document", .run = [](CommandContext& ctx) -> Answer {
               // Trashing goes by path alone and checks no new name, so no listing is made first.
               return one_path(ctx, "path", Listing::Unneeded, trash_document_core, kNoResult);
             }});
  table.add({.name = "trash_folder", .run = [](CommandContext& ctx) -> Answer {
               return one_path(ctx, "path", Listing::Unneeded, trash_folder_core, kNoResult);
             }});
}

}  // namespace mf
