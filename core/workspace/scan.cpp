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

bool skip_refused_folder(const VaultStorage& storage, const VaultPath& folder, const StorageError& error) {
    // Without the root there is no vault to show: that failure stays the caller's.
    if (folder.is_root() || error.kind != StorageError::Kind::Io || !error.os_code ||
        (*error.os_code != EACCES && *error.os_code != EPERM)) {
        return false;
    }
    static std::mutex mutex;
    static std::set<std::string> logged;
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = logged.insert(storage.root() + "\n" + folder.str()).second;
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

StorageResult<VaultScan> scan_vault(const VaultStorage& storage) {
    VaultScan scan;
    std::vector<VaultPath> level{VaultPath::root()};
    std::vector<VaultPath> next;
    while (!level.empty()) {
        next.clear();
        auto listings = list_folders(storage, level);
        for (std::size_t i = 0; i < level.size(); ++i) {
            const VaultPath& folder = level[i];
            if (!listings[i]) listings[i] = storage.list_vault_dir(folder);
            auto& entries = *listings[i];
            if (!entries) {
                if (skip_refused_folder(storage, folder, entries.error())) continue;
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
