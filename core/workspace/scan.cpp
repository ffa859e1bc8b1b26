#include "core/workspace/scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <numeric>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/base/name_key.h"
#include "core/base/utf8.h"
#include "core/log/log.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"

namespace mf {
namespace {

// Scalars without a lower-case mapping: Hangul syllables and jamo, CJK symbols, kana and
// ideographs. Lower-casing a text made of these and ASCII changes its ASCII letters only.
bool caseless(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F) || (c >= 0x3000 && c <= 0x30FF) ||
           (c >= 0x4E00 && c <= 0x9FFF);
}

}  // namespace

std::optional<std::string> lowercase_sort_key(std::string_view text) {
    bool upper = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            upper = upper || (byte >= 'A' && byte <= 'Z');
            ++pos;
            continue;
        }
        // Anything else, ill-formed bytes included, takes the full mapping.
        if (!caseless(next_scalar_lossy(text, pos))) return full_lowercase(text);
    }
    if (!upper) return std::nullopt;
    std::string key(text);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

namespace {

// Sorts by lowercase_order with every key lower-cased once, not once per comparison.
template <class T, class PathOf>
void sort_lowercase(std::vector<T>& items, PathOf path_of) {
    if (items.size() < 2) return;
    std::vector<std::string> owned;  // the keys that differ from their path
    owned.reserve(items.size());
    std::vector<std::string_view> keys;
    keys.reserve(items.size());
    for (const auto& item : items) {
        const std::string& text = path_of(item).str();
        if (auto key = lowercase_sort_key(text)) {
            keys.push_back(owned.emplace_back(std::move(*key)));
        } else {
            keys.push_back(text);
        }
    }
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

std::vector<VaultPath> event_files_in(const VaultStorage& storage, std::string_view folder_text,
                                      bool (*is_event_name)(std::string_view)) {
    std::vector<VaultPath> files;
    auto folder = parse_vault_path(folder_text);
    if (!folder) return files;
    auto entries = storage.list_vault_dir(*folder);
    if (!entries) return files;
    for (const auto& entry : *entries) {
        if (entry.kind != DirEntryKind::File || !is_event_name(entry.name)) continue;
        if (auto path = join_vault_path(*folder, entry.name)) files.push_back(std::move(*path));
    }
    return files;
}

}  // namespace

namespace {

std::mutex refused_mutex;
std::set<std::string> refused_folders;  // root, "\n", folder: every folder a walk left out so

bool refused_under(const VaultStorage& storage) {
    const std::string prefix = storage.root() + "\n";
    std::lock_guard lock(refused_mutex);
    auto found = refused_folders.lower_bound(prefix);
    return found != refused_folders.end() && found->starts_with(prefix);
}

}  // namespace

bool skip_refused_folder(const VaultStorage& storage, const VaultPath& folder, const StorageError& error) {
    // Without the root there is no vault to show: that failure stays the caller's.
    if (folder.is_root() || error.kind != StorageError::Kind::Io || !error.os_code ||
        (*error.os_code != EACCES && *error.os_code != EPERM)) {
        return false;
    }
    bool first = false;
    {
        std::lock_guard lock(refused_mutex);
        first = refused_folders.insert(storage.root() + "\n" + folder.str()).second;
    }
    if (first) write_log(LogLevel::Warn, "folder_skipped", error_text(error));
    return true;
}

std::vector<FolderListing> list_folders(const VaultStorage& storage, std::span<const VaultPath> level) {
    std::vector<FolderListing> listings(level.size());
    constexpr std::size_t kFoldersPerWorker = 32;
    constexpr std::size_t kMaxWorkers = 8;
    const std::size_t workers =
        std::min({level.size() / kFoldersPerWorker, kMaxWorkers,
                  static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()))});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < level.size();) {
            listings[i] = storage.list_vault_dir(level[i]);
            if (!*listings[i] && !skip_refused_folder(storage, level[i], listings[i]->error())) {
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No thread to be had: the ones started and this one do the work.
    }
    work();
    for (auto& thread : threads) thread.join();
    return listings;
}

void add_scanned_file(VaultScan& scan, VaultPath path, const DirEntry& entry) {
    const std::string_view name = entry.name;
    if (is_temp_name(name)) return;
    if (has_md_extension(name)) {
        scan.notes.push_back({std::move(path), entry.file});
    } else if (is_image_name(name)) {
        scan.images.push_back(std::move(path));
    } else if (is_attachment_name(name)) {
        scan.attachments.push_back(std::move(path));
    }
}

void sort_scan(VaultScan& scan) {
    sort_lowercase(scan.notes, [](const ScannedNote& note) -> const VaultPath& { return note.path; });
    sort_lowercase(scan.folders, [](const VaultPath& path) -> const VaultPath& { return path; });
    sort_lowercase(scan.attachments, [](const VaultPath& path) -> const VaultPath& { return path; });
}

namespace {

// Walks the folders of `level` and everything below them, breadth-first, into `scan` (the
// folders of `level` themselves are not added). Counts the folders left out as refused.
StorageResult<void> walk_levels(const VaultStorage& storage, std::vector<VaultPath> level, VaultScan& scan,
                                std::size_t& refused) {
    std::vector<VaultPath> next;
    while (!level.empty()) {
        next.clear();
        auto listings = list_folders(storage, level);
        for (std::size_t i = 0; i < level.size(); ++i) {
            const VaultPath& folder = level[i];
            if (!listings[i]) listings[i] = storage.list_vault_dir(folder);
            auto& entries = *listings[i];
            if (!entries) {
                if (skip_refused_folder(storage, folder, entries.error())) {
                    ++refused;
                    continue;
                }
                return std::unexpected(std::move(entries.error()));
            }
            for (const DirEntry& entry : *entries) {
                if (entry.kind == DirEntryKind::Link) continue;
                // Hidden folders (.mirefolio, .obsidian, .trash, ...) are neither listed nor entered.
                if (entry.kind == DirEntryKind::Folder &&
                    (is_hidden_name(entry.name) || is_internal_folder_name(entry.name))) {
                    continue;
                }
                auto path = join_vault_path(folder, entry.name);
                if (!path) continue;
                if (entry.kind == DirEntryKind::Folder) {
                    scan.folders.push_back(*path);
                    next.push_back(std::move(*path));
                } else {
                    add_scanned_file(scan, std::move(*path), entry);
                }
            }
        }
        std::swap(level, next);
    }
    return {};
}

}  // namespace

StorageResult<VaultScan> scan_vault(const VaultStorage& storage) {
    VaultScan scan;
    std::size_t refused = 0;
    if (auto walked = walk_levels(storage, {VaultPath::root()}, scan, refused); !walked)
        return std::unexpected(std::move(walked.error()));
    EventFiles events = list_event_files(storage);
    scan.annotation_files = std::move(events.annotations);
    scan.favorite_files = std::move(events.favorites);
    sort_scan(scan);
    return scan;
}

EventFiles list_event_files(const VaultStorage& storage) {
    return {event_files_in(storage, ".mirefolio/annotations", is_annotation_event_name),
            event_files_in(storage, ".mirefolio/favorites", is_favorite_event_name)};
}

std::vector<VaultPath> listing_paths(const VaultScan& scan) {
    std::vector<VaultPath> paths;
    paths.reserve(scan.notes.size());
    for (const auto& note : scan.notes) paths.push_back(note.path);
    return paths;
}

}  // namespace mf

namespace mf {
namespace {

// The order of a breadth-first walk whose folders list their entries by name: by depth, then
// name by name from the root.
bool walk_before(std::string_view a, std::string_view b) {
    const auto depth_a = std::count(a.begin(), a.end(), '/');
    const auto depth_b = std::count(b.begin(), b.end(), '/');
    if (depth_a != depth_b) return depth_a < depth_b;
    while (true) {
        const auto end_a = a.find('/');
        const auto end_b = b.find('/');
        const std::string_view name_a = a.substr(0, end_a);
        const std::string_view name_b = b.substr(0, end_b);
        if (name_a != name_b) return name_a < name_b;
        if (end_a == std::string_view::npos || end_b == std::string_view::npos) return false;
        a.remove_prefix(end_a + 1);
        b.remove_prefix(end_b + 1);
    }
}

// sort_scan's order: the lower-case path, then the walk's order among equal ones.
bool listing_before(std::string_view a, std::string_view b) {
    const auto key_a = lowercase_sort_key(a);
    const auto key_b = lowercase_sort_key(b);
    const std::string_view ka = key_a ? std::string_view(*key_a) : a;
    const std::string_view kb = key_b ? std::string_view(*key_b) : b;
    if (ka != kb) return ka < kb;
    return walk_before(a, b);
}

const std::string& text_of(const VaultPath& path) { return path.str(); }
const std::string& text_of(const ScannedNote& note) { return note.path.str(); }

template <class T, class Before>
void sort_by(std::vector<T>& items, Before before) {
    std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return before(text_of(a), text_of(b)); });
}

// Removes the item at `path` from a list sorted by `before`; answers whether there was one.
template <class T, class Before>
bool erase_sorted(std::vector<T>& items, std::string_view path, Before before) {
    auto at = std::lower_bound(items.begin(), items.end(), path,
                               [&](const T& item, std::string_view p) { return before(text_of(item), p); });
    if (at == items.end() || text_of(*at) != path) return false;
    items.erase(at);
    return true;
}

// Puts the sorted `added` into the sorted `items`, each where `before` places it.
template <class T, class Before>
void merge_sorted(std::vector<T>& items, std::vector<T> added, Before before) {
    if (added.empty()) return;
    std::vector<T> out;
    out.reserve(items.size() + added.size());
    auto from = items.begin();
    for (T& item : added) {
        auto at = std::upper_bound(from, items.end(), text_of(item),
                                   [&](std::string_view p, const T& old) { return before(p, text_of(old)); });
        std::move(from, at, std::back_inserter(out));
        out.push_back(std::move(item));
        from = at;
    }
    std::move(from, items.end(), std::back_inserter(out));
    items = std::move(out);
}

// True when the path, or a folder it lies in, is one of `roots`.
bool at_or_below(std::string_view path, const std::unordered_set<std::string_view>& roots) {
    if (roots.empty()) return false;
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (roots.contains(path.substr(0, slash))) return true;
    }
    return roots.contains(path);
}

std::string_view parent_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<ScanChanges> update_scan(VaultScan& scan, const VaultStorage& storage,
                                       std::span<const std::string> changed) {
    // A folder the walks leave out may hold files a stat would find: only a walk knows.
    if (refused_under(storage)) return std::nullopt;
    bool event_files = false;
    std::vector<VaultPath> looked;  // changed paths that a walk could list
    std::vector<std::pair<VaultPath, FileStat>> files;
    std::vector<VaultPath> trees;  // folders on disk now, walked again
    std::vector<std::string_view> distinct(changed.begin(), changed.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const std::string_view text : distinct) {
        if (text == ".mirefolio" || text.starts_with(".mirefolio/")) {
            event_files = true;
            continue;
        }
        auto path = parse_vault_path(text);
        if (!path || path->is_root()) continue;
        // Below a hidden folder nothing is listed.
        if (has_hidden_component(parent_of(text))) continue;
        auto st = storage.fs().lstat(storage.storage_os_path(*path));
        if (!st) {
            if (!is_errno(st.error(), ENOENT) && !is_errno(st.error(), ENOTDIR)) return std::nullopt;
            looked.push_back(std::move(*path));
            continue;
        }
        if (st->type == FileType::Directory) {
            if (!is_hidden_name(name_of(text))) trees.push_back(*path);
        } else if (st->type != FileType::Symlink) {
            // A change through another name of the same file would go unreported here.
            if (st->nlink > 1) return std::nullopt;
            files.emplace_back(*path, file_stat_of(*st));
        }
        looked.push_back(std::move(*path));
    }

    std::vector<std::string> removed;
    // Folders that were listed and changed: everything below them goes, and is walked again
    // when the folder is still there.
    std::unordered_set<std::string_view> dropped;
    {
        std::unordered_set<std::string_view> folders;
        folders.reserve(scan.folders.size());
        for (const VaultPath& folder : scan.folders) folders.insert(folder.str());
        for (const VaultPath& path : looked) {
            if (folders.contains(path.str())) dropped.insert(path.str());
        }
    }
    for (const VaultPath& path : looked) {
        if (erase_sorted(scan.notes, path.str(), listing_before)) removed.push_back(path.str());
        erase_sorted(scan.attachments, path.str(), listing_before);
        erase_sorted(scan.images, path.str(), walk_before);
    }
    if (!dropped.empty()) {
        std::erase_if(scan.notes, [&](const ScannedNote& note) {
            if (!at_or_below(note.path.str(), dropped)) return false;
            removed.push_back(note.path.str());
            return true;
        });
        auto below = [&](const VaultPath& path) { return at_or_below(path.str(), dropped); };
        std::erase_if(scan.folders, below);
        std::erase_if(scan.images, below);
        std::erase_if(scan.attachments, below);
    }

    VaultScan added;
    std::unordered_set<std::string_view> entered;  // folders listed now, the root as ""
    entered.reserve(scan.folders.size() + 1);
    entered.insert("");
    for (const VaultPath& folder : scan.folders) entered.insert(folder.str());
    std::sort(trees.begin(), trees.end());
    std::unordered_set<std::string_view> walked;
    for (const VaultPath& tree : trees) {
        if (at_or_below(tree.str(), walked) || !entered.contains(parent_of(tree.str()))) continue;
        added.folders.push_back(tree);
        std::size_t refused = 0;
        if (auto done = walk_levels(storage, {tree}, added, refused); !done || refused > 0) return std::nullopt;
        walked.insert(tree.str());
    }
    for (auto& [path, stat] : files) {
        if (at_or_below(path.str(), walked) || !entered.contains(parent_of(path.str()))) continue;
        add_scanned_file(added, path, DirEntry{std::string(name_of(path.str())), DirEntryKind::File, stat});
    }

    sort_by(added.notes, listing_before);
    sort_by(added.folders, listing_before);
    sort_by(added.attachments, listing_before);
    sort_by(added.images, walk_before);
    ScanChanges changes;
    changes.listed_notes = added.notes;
    {
        std::unordered_set<std::string_view> again;
        for (const ScannedNote& note : changes.listed_notes) again.insert(note.path.str());
        std::erase_if(removed, [&](const std::string& path) { return again.contains(path); });
    }
    merge_sorted(scan.notes, std::move(added.notes), listing_before);
    merge_sorted(scan.folders, std::move(added.folders), listing_before);
    merge_sorted(scan.attachments, std::move(added.attachments), listing_before);
    merge_sorted(scan.images, std::move(added.images), walk_before);
    if (event_files) {
        EventFiles events = list_event_files(storage);
        scan.annotation_files = std::move(events.annotations);
        scan.favorite_files = std::move(events.favorites);
    }
    changes.removed_notes = std::move(removed);
    return changes;
}

}  // namespace mf
