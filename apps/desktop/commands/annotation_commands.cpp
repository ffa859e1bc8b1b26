/*
 * Registers two commands over the annotation event files of a vault: one lists a note's
 * annotations against a given text, the other appends an event that resolves or reopens one. Both
 * read their arguments first, so a malformed call ends before the window's session is looked up,
 * and then do their work inside `with_window_session`.
 */
#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "core/annotations/annotations.h"
#include "core/favorites/favorites.h"

namespace mf {

namespace {

AnnotationSession annotation_session(const WindowSession& session) {
  return AnnotationSession{session.storage, session.is_file_session(), session.clock};
}

}  // namespace

void add_annotation_commands(CommandTable& table) {
  table.add({.name = "annotations", .run = [](CommandContext& ctx) -> Answer {
               auto args = read_args<std::string, std::string>(ctx.json_args(), "path", "text");
               if (!args) return std::unexpected(std::move(args.error()));
               const auto& [path_text, text] = *args;
               auto path = vault_path_arg(path_text);
               if (!path) return std::unexpected(std::move(path.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 // Positions are worked out against the `text` sent with the call, not the file on
                 // disk, so they fit what the caller is showing.
                 auto annotations = document_annotations(annotation_session(session), *path, text);
                 if (!annotations) return std::unexpected(error_text(annotations.error()));
                 // Starting from `array()` makes a note without annotations answer `[]` rather
                 // than null.
                 nlohmann::ordered_json list = nlohmann::ordered_json::array();
                 for (const Annotation& annotation : *annotations) list.push_back(annotation_to_json(annotation));
                 return list;
               });
             }});
  table.add({.name = "change_annotation", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto id = args.required<std::string>("id");
               if (!id) return std::unexpected(std::move(id.error()));
               auto heads = args.required<std::vector<std::string>>("heads");
               if (!heads) return std::unexpected(std::move(heads.error()));
               auto change = read_word_arg(args, ctx.call.name, "change", {"resolve", "reopen"});
               if (!change) return std::unexpected(std::move(change.error()));
               // `read_word_arg` yields the index in the word list above, so 0 is `resolve` and 1
               // is `reopen`; reordering that list would swap the two changes.
               const AnnotationChange annotation_change = *change == 0 ? AnnotationChange::Resolve : AnnotationChange::Reopen;
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 auto done = append_annotation_change(annotation_session(session), *id, *heads, annotation_change,
                                                      kDesktopDevice);
                 if (!done) return std::unexpected(error_text(done.error()));
                 return nullptr;
               });
             }});
}

}  // namespace mf
