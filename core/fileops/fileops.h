#pragma once

// The file operations of a vault window: creating notes and folders, listing templates, renaming
// and moving notes and folders, duplicating notes, copying outside files in, and trashing. None
// of them writes over an existing file (new files are created exclusively, moves never replace)
// and none deletes anything: what leaves the vault goes to the desktop's trash or to `.trash`.
//
// Every operation that changes the vault first drops the session's listing cache and refuses a
// file window's session; those that move or remove the open note refuse while its save conflict
// is unresolved.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/save/document.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"
#include "core/workspace/storage.h"
#include "core/workspace/vouched_listing.h"

namespace mf {

// ---- creating ----

// A template of the template folder as the page receives it.
struct NoteTemplate {
  std::string path;  // the folder joined with the file name
  std::string name;  // the file name without its ".md"
  std::string text;  // the decoded text ("\n" breaks)

  friend bool operator==(const NoteTemplate&, const NoteTemplate&) = default;
};

// {"path", "name", "text"}, in this order.
nlohmann::ordered_json note_template_json(const NoteTemplate& note_template);

// An empty note named by the title in the folder; it becomes the session's open document.
WorkspaceResult<OpenedDocument> create_document_core(WindowSession& session, const VaultPath& folder,
                                                     std::string_view title);
// The same with a text, written with the vault's prevailing line ending and no byte-order mark.
WorkspaceResult<OpenedDocument> create_document_with_content_core(WindowSession& session, const VaultPath& folder,
                                                                  std::string_view title, std::string_view text);
// The editable notes directly in the folder, by lower-cased name; a missing folder has none.
WorkspaceResult<std::vector<NoteTemplate>> note_templates_core(WindowSession& session, const VaultPath& folder);
// A plain file (not a folder, not a link) whose name ends with ".md" in any ASCII case.
bool is_template_entry(const DirEntry& entry);
// One new folder in an existing parent.
WorkspaceResult<VaultPath> create_folder_core(WindowSession& session, const VaultPath& parent,
                                              std::string_view name);

// ---- renaming and moving ----

// A renamed or moved note or folder, and the open note reopened when it moved with it.
struct MovedItem {
  std::string path;
  std::optional<OpenedDocument> doc;

  friend bool operator==(const MovedItem&, const MovedItem&) = default;
};

// {"path", "doc": the document or null}, in this order.
nlohmann::ordered_json moved_item_json(const MovedItem& item);

// The note at `from` renamed to the title in `to_dir` (".md" appended). Favorites follow it.
WorkspaceResult<MovedItem> rename_document_core(WindowSession& session, const VaultPath& from,
                                                const VaultPath& to_dir, std::string_view name);
// The folder at `from` renamed to `name` in `to_parent`, with everything in it.
WorkspaceResult<MovedItem> rename_folder_core(WindowSession& session, const VaultPath& from,
                                              const VaultPath& to_parent, std::string_view name);

// Refuses a folder that holds a read-only file anywhere below it (links are not followed).
WorkspaceResult<void> check_tree_writable(const VaultStorage& storage, const VaultPath& folder);

// (old, new) for each listed path inside the old folder, carried below the new folder.
WorkspaceResult<std::vector<VaultPathRemap>> remap_moved_paths(std::span<const VaultPath> paths,
                                                               const VaultPath& old_folder,
                                                               const VaultPath& new_folder);

// Where a path goes when `old` (a note or a folder) moves to `new_path`; none when unaffected.
std::optional<VaultPath> remap_path_for_folder_move(const VaultPath& path, const VaultPath& old,
                                                    const VaultPath& new_path);

struct NoMove {};
struct FolderMove {
  VaultPath from;
  VaultPath to;
};
struct FileMove {
  VaultPath from;
  VaultPath to;
};
struct PairMoves {
  std::vector<VaultPathRemap> pairs;  // each like a FolderMove; the first that applies wins
};
using PathMove = std::variant<NoMove, FolderMove, FileMove, PairMoves>;

VaultPath remap_path_for_move(const PathMove& move, const VaultPath& path);

// Storage holding InvalidPath with the path error's text ("잘못된 경로: {}").
WorkspaceError vault_path_error_to_workspace(const VaultPathError& error);

// ---- duplicating and copying in ----

// "같은 이름의 노트가 이미 있습니다: {}" with the path.
WorkspaceError already_exists_error(std::string_view path);

// A byte-for-byte copy of the note beside it, named "{stem} ({n}).md" from n = 2.
WorkspaceResult<std::string> duplicate_document_core(WindowSession& session, const VaultPath& path);

// A dropped file's bytes written into the folder under its own name, or "{stem} {n}{ext}" from n = 2.
WorkspaceResult<std::string> copy_in_core(WindowSession& session, const VaultPath& dir, std::string_view name,
                                          std::string_view bytes);

// Creates the first free candidate for n in [first, end): "{stem}{ext}" for n = 1, else
// "{stem} {n}{ext}". Candidates whose name key a note of `avoid` has are skipped, and so are names taken
// on disk. None when the range is used up.
WorkspaceResult<std::optional<VaultPath>> write_unique_file(WindowSession& session, const VaultPath& dir,
                                                            const std::pair<std::string, std::string>& stem_ext,
                                                            std::string_view bytes, const NoteNames& avoid,
                                                            std::uint32_t first, std::uint32_t end);

// The note paths of the session's listing.
StorageResult<std::vector<VaultPath>> session_file_paths(const WindowSession& session);

// ---- trash ----

inline constexpr std::string_view kVaultTrashFolder = ".trash";

// Moves a file or folder to the desktop's trash or into `.trash`, as the vault's `trash` setting
// says. In `.trash` items lie flat under their own name, or "{stem} {n}.{ext}" / "{name} {n}"
// for n = 1 to 999 when that is taken.
WorkspaceResult<void> trash_path(WindowSession& session, const VaultPath& path);
// Trashes a file; the session's open document is dropped when it was that file.
WorkspaceResult<void> trash_document_core(WindowSession& session, const VaultPath& path);
// Trashes a folder that holds no read-only file; the open document is dropped when it lay inside.
WorkspaceResult<void> trash_folder_core(WindowSession& session, const VaultPath& folder);

}  // namespace mf
