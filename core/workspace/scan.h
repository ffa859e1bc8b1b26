#pragma once

// The walk over a vault folder that every listing, the index refresh and the whole-vault
// operations start from.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

struct ScannedNote {
    VaultPath path;
    std::optional<FileStat> stat;  // none in a file window's one-file listing

    friend bool operator==(const ScannedNote&, const ScannedNote&) = default;
};

// One walk over the vault. Notes, folders and attachments are in lower-case order of their whole
// path; images keep walk order; the event files keep the order of their folder's listing.
struct VaultScan {
    std::vector<ScannedNote> notes;
    std::vector<VaultPath> folders;  // the root excluded
    std::vector<VaultPath> images;
    std::vector<VaultPath> attachments;  // images excluded
    std::vector<VaultPath> annotation_files;
    std::vector<VaultPath> favorite_files;

    friend bool operator==(const VaultScan&, const VaultScan&) = default;
};

// Breadth-first from the root. Folders whose names begin with "." are neither listed nor
// entered, links are neither listed nor followed, temporary siblings are left out, and so are
// folders the system refuses to list (skip_refused_folder); the first other folder that cannot be
// listed fails the scan.
StorageResult<VaultScan> scan_vault(const VaultStorage& storage);

using FolderListing = std::optional<StorageResult<std::vector<DirEntry>>>;

// True for a folder below the root whose listing the system refused for permission (a root-owned
// lost+found at a mount's root): the walks leave it out and go on with the rest. The first time
// a folder is refused in this process it is logged (WARN folder_skipped with its path).
bool skip_refused_folder(const VaultStorage& storage, const VaultPath& folder, const StorageError& error);

// Lists the folders of one level, several at a time when the level is large. Every folder up to
// the first one that fails (other than by a refusal the walks skip) is listed; later ones may be
// left out (none).
std::vector<FolderListing> list_folders(const VaultStorage& storage, std::span<const VaultPath> level);

// Puts a file of a visible folder into its list: a note, an image, an attachment, or none.
void add_scanned_file(VaultScan& scan, VaultPath path, const DirEntry& entry);

// The final order of the notes, folders and attachments (walk order among equal keys).
void sort_scan(VaultScan& scan);

// full_lowercase of the text, computed without ICU for texts of ASCII and caseless scripts
// (Hangul, kana, CJK ideographs); none when the text is its own key.
std::optional<std::string> lowercase_sort_key(std::string_view text);

struct EventFiles {
    std::vector<VaultPath> annotations;
    std::vector<VaultPath> favorites;
};

// The event files directly in .mirefolio/annotations and .mirefolio/favorites whose names are
// event names; a folder that cannot be listed gives none.
EventFiles list_event_files(const VaultStorage& storage);

// What update_scan changed among the notes: paths no longer listed as notes, and notes listed
// anew or again (added, or their file facts may have changed), in the listing's order.
struct ScanChanges {
    std::vector<std::string> removed_notes;
    std::vector<ScannedNote> listed_notes;
};

// Brings `scan`, a walk's listing, up to what a new walk would list, from the paths below the
// root (relative, "/"-separated, as the folder watch reported them) that may have changed since:
// each is looked at on disk, and a folder among them (created, moved, removed) stands for its
// whole subtree, which alone is walked again. The orders are the walk's. None when only a walk
// can tell (a folder that cannot be listed, a file with several names, any other failure);
// `scan` is then left in an unspecified state.
std::optional<ScanChanges> update_scan(VaultScan& scan, const VaultStorage& storage,
                                       std::span<const std::string> changed);

// The scan's note paths, in the scan's order.
std::vector<VaultPath> listing_paths(const VaultScan& scan);

}  // namespace mf
