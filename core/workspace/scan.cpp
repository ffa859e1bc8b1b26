#include "core/workspace/scan.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <utility>

#include "core/base/name_key.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"

namespace mf {
namespace {

// Sorts by lowercase_order with every key lower-cased once, not once per comparison.
template <class T, class PathOf>
void sort_lowercase(std::vector<T>& items, PathOf path_of) {
    if (items.size() < 2) return;
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(full_lowercase(path_of(item).str()));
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

void add_scanned_file(VaultScan& scan, const VaultPath& path, const DirEntry& entry) {
    const std::string_view name = entry.name;
    if (is_temp_name(name)) return;
    if (has_md_extension(name)) {
        scan.notes.push_back({path, entry.file});
    } else if (is_image_name(name)) {
        scan.images.push_back(path);
    } else if (is_attachment_name(name)) {
        scan.attachments.push_back(path);
    }
}

void sort_scan(VaultScan& scan) {
    sort_lowercase(scan.notes, [](const ScannedNote& note) -> const VaultPath& { return note.path; });
    sort_lowercase(scan.folders, [](const VaultPath& path) -> const VaultPath& { return path; });
    sort_lowercase(scan.attachments, [](const VaultPath& path) -> const VaultPath& { return path; });
}

StorageResult<VaultScan> scan_vault(const VaultStorage& storage) {
    VaultScan scan;
    std::vector<VaultPath> level{VaultPath::root()};
    std::vector<VaultPath> next;
    while (!level.empty()) {
        next.clear();
        for (const VaultPath& folder : level) {
            auto entries = storage.list_vault_dir(folder);
            if (!entries) return std::unexpected(std::move(entries.error()));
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
                    add_scanned_file(scan, *path, entry);
                }
            }
        }
        std::swap(level, next);
    }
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
