/*
 * Keeps an in-memory index of a vault's notes in step with its files and mirrors it in an optional
 * store. A refresh compares listed lengths and modification times with the entries, drops entries
 * whose notes are gone, and hands new or differing notes to read_and_store, which rebuilds their
 * records and ends in store_index_batch. The listing and cursor of a complete watch stay in the
 * index, so a later call can return at once or apply only the changed paths. A store failure waits
 * in store_error until log_index_failure takes it.
 */
#include "core/index/vault_index.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/base/name_key.h"
#include "core/log/log.h"
#include "core/markdown/wikilink.h"
#include "core/vault/chars.h"
#include "core/vault/name.h"

namespace mf {
namespace {

// A missing modification time never matches in same_facts, so such a note is read again on every
// refresh that lists it.
struct FileFacts {
    std::optional<std::int64_t> modified_ms;
    std::uint64_t len = 0;
};

// The path points into the caller's listing, which must outlive the read_and_store call that uses
// it.
struct ToRead {
    const VaultPath* path;
    FileFacts facts;
};

void read_and_store(IndexState& index, const VaultStorage& storage, const std::vector<ToRead>& to_read,
                    const std::vector<std::string>& removed);

// The listing's facts of the note, or its metadata when the listing has none; none when that fails.
std::optional<FileFacts> facts_of(const VaultStorage& storage, const ScannedNote& note) {
    if (note.stat) return FileFacts{note.stat->modified_ms, note.stat->len};
    if (auto stat = storage.vault_file_metadata(note.path)) return FileFacts{stat->modified_ms, stat->len};
    return std::nullopt;
}

// A note whose listed length and modification time are those it was read with is not read again.
bool same_facts(const IndexedNote& entry, const FileFacts& facts) {
    return facts.modified_ms && entry.modified_ms && *facts.modified_ms == *entry.modified_ms &&
           facts.len == entry.len;
}

bool unchanged(const IndexState& index, const std::string& path, const FileFacts& facts) {
    auto found = index.notes.find(path);
    return found != index.notes.end() && same_facts(found->second, facts);
}

// Frees the text's memory, not just its length: a vault's bodies are large.
void release(std::string& text) { std::string().swap(text); }

// The entries the listed notes found in the index, in address order.
std::vector<const IndexedNote*> listed_entries(const std::vector<const IndexedNote*>& known) {
    std::vector<const IndexedNote*> found;
    found.reserve(known.size());
    for (const IndexedNote* entry : known) {
        if (entry) found.push_back(entry);
    }
    // Sorting by address puts repeats side by side for adjacent_find and lets refresh_index use
    // binary_search.
    std::sort(found.begin(), found.end());
    return found;
}

// True when they are all of its entries (a listing names each note once; a repeated one is
// checked for so that it cannot hide a vanished note).
bool every_entry_listed(const IndexState& index, const std::vector<const IndexedNote*>& listed) {
    // Equal counts alone are not enough: with entries a, b and c and a listing of a, a, b, both
    // sides count 3 although c is gone. The equal neighbours a, a reveal it. Listed notes that
    // have no entry yet were left out by listed_entries, so new notes do not disturb the count.
    return listed.size() == index.notes.size() && std::adjacent_find(listed.begin(), listed.end()) == listed.end();
}

// Strips characters found in the set from both ends, in whatever order they come; those inside the
// text stay.
std::string_view trim_chars(std::string_view text, std::string_view set) {
    while (!text.empty() && set.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && set.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // The length check also keeps b[i] within bounds in the loop.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (chars::ascii_lower(a[i]) != chars::ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// A null store gives an empty index that lives in memory only. When loading fails the store stays
// attached, so the next refresh finds no entries, reads every listed note and writes them back
// through it.
IndexState load_index_state(std::unique_ptr<IndexStore> store) {
    IndexState index;
    index.store = std::move(store);
    if (!index.store) return index;
    if (auto loaded = index.store->load()) {
        index.notes.reserve(loaded->size());
        for (auto& [path, note] : *loaded) index.notes.insert_or_assign(std::move(path), std::move(note));
    } else {
        index.store_error = std::move(loaded.error());
    }
    return index;
}

// Replaces all entries with those in the store. The new map is complete before the swap, so a
// failed load leaves the present notes as they were and sets no error. Pointers to old entries are
// invalid afterwards.
void reload_from_store(IndexState& index) {
    if (!index.store || index.store_error) return;
    auto loaded = index.store->load();
    if (!loaded) return;
    std::unordered_map<std::string, IndexedNote> notes;
    notes.reserve(loaded->size());
    for (auto& [path, note] : *loaded) notes.insert_or_assign(std::move(path), std::move(note));
    loaded->clear();
    index.notes.swap(notes);
}

// Brings the whole index in line with a full listing: entries not listed are erased first, then
// the listed notes are checked one by one and the differing ones read. The kept listing is cleared
// at the start, because it no longer describes the index once entries begin to change; a caller
// that wants it kept must set it after this returns.
void refresh_index(IndexState& index, const VaultStorage& storage, const VaultScan& listing) {
    index.listed_at.reset();
    index.listed.reset();
    // Each listed note's entry, looked up once. Erasing other entries keeps these valid.
    std::vector<const IndexedNote*> known(listing.notes.size(), nullptr);
    for (std::size_t i = 0; i < listing.notes.size(); ++i) {
        auto found = index.notes.find(listing.notes[i].path.str());
        if (found != index.notes.end()) known[i] = &found->second;
    }

    std::vector<std::string> removed;
    // The walk over all entries is skipped when each of them was listed, the usual case when
    // nothing was deleted.
    if (const auto listed = listed_entries(known); !every_entry_listed(index, listed)) {
        // An entry is listed when a listed path found it: no set of the listing's paths is made.
        for (auto it = index.notes.begin(); it != index.notes.end();) {
            if (std::binary_search(listed.begin(), listed.end(), &it->second)) {
                ++it;
            } else {
                // The path is copied before the erase destroys the key it comes from; the store
                // needs it to drop its own row.
                removed.push_back(it->first);
                it = index.notes.erase(it);
            }
        }
    }

    std::vector<ToRead> to_read;
    for (std::size_t i = 0; i < listing.notes.size(); ++i) {
        const ScannedNote& listed_note = listing.notes[i];
        const std::string& path = listed_note.path.str();
        const std::optional<FileFacts> facts = facts_of(storage, listed_note);
        if (!facts) {
            if (const IndexedNote* gone = known[i]) {
                // The same note may be listed again further on. Its later pointers are cleared
                // before the erase, or they would point at a destroyed entry. Earlier positions
                // are already done with.
                std::replace(known.begin() + static_cast<std::ptrdiff_t>(i), known.end(), gone,
                             static_cast<const IndexedNote*>(nullptr));
                index.notes.erase(path);
                removed.push_back(path);
            }
            continue;
        }
        if (const IndexedNote* entry = known[i]; entry && same_facts(*entry, *facts)) continue;
        to_read.push_back({&listed_note.path, *facts});
    }
    read_and_store(index, storage, to_read, removed);
}

namespace {

// Reads the notes, keeps those whose record changed, and writes the changes to the store.
void read_and_store(IndexState& index, const VaultStorage& storage, const std::vector<ToRead>& to_read,
                    const std::vector<std::string>& removed) {
    index.notes.reserve(index.notes.size() + to_read.size());
    std::vector<std::string> changed;
    std::vector<StorageResult<std::string>> contents;
    std::vector<IndexedNote> records;
    std::vector<std::pair<IndexedNote*, bool>> entries;  // the note's entry, and whether it is new
    // Works in chunks so that the raw bytes of only one chunk are held at a time. With 10 notes
    // and a chunk of 4, the rounds take 4, 4 and 2. The store is written once, after the last
    // round.
    for (std::size_t start = 0; start < to_read.size(); start += kIndexReadChunk) {
        const std::size_t count = std::min(to_read.size() - start, kIndexReadChunk);
        contents.clear();
        // Failed reads are kept in the list too, so that contents, records and entries share the
        // same position i.
        for (std::size_t i = 0; i < count; ++i) contents.push_back(storage.read_vault_file(*to_read[start + i].path));

        // Every record of the chunk first, then the bodies (decoding the bytes again), each
        // decoded text dropped at once: the bodies then lie together in memory and leave one
        // free region when the batch drops them, not holes between the records that stay.
        records.assign(count, IndexedNote{});
        entries.clear();
        for (std::size_t i = 0; i < count; ++i) {
            auto [entry, added] = index.notes.try_emplace(to_read[start + i].path->str());
            // The pointer stays good while later notes are added, since an unordered_map does not
            // move its elements when it grows.
            entries.emplace_back(&entry->second, added);
            IndexedNote& note = records[i];
            note.modified_ms = to_read[start + i].facts.modified_ms;
            note.len = to_read[start + i].facts.len;
            std::optional<DecodedText> decoded;
            if (contents[i]) decoded.emplace(decode_text(*contents[i]));
            // A note that could not be read or has no editable text still gets a record, with its
            // facts and a title from the file name but no line ending, links or body.
            const auto* editable = decoded ? decoded->editable() : nullptr;
            if (editable) {
                note.eol = editable->majority;
                note.links = collect_indexed_links(wikilink_inners(editable->text));
            }
            note.search_title = search_title(to_read[start + i].path->str(), editable ? editable->text : "");
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!contents[i]) continue;
            const DecodedText decoded = decode_text(*contents[i]);
            const auto* editable = decoded.editable();
            if (!editable) continue;
            IndexedNote& note = records[i];
            note.body = nfc_key(editable->text);
            // The title is taken from the body in NFC; most texts already are.
            if (note.body != editable->text) note.search_title = search_title(to_read[start + i].path->str(), note.body);
        }
        contents.clear();

        for (std::size_t i = 0; i < count; ++i) {
            auto [entry, added] = entries[i];
            // A new entry is still blank here, so it is stored without comparing; otherwise a
            // record equal to a blank one would never reach the store.
            if (!added && *entry == records[i]) continue;
            *entry = std::move(records[i]);
            changed.push_back(to_read[start + i].path->str());
        }
    }

    store_index_batch(index, changed, removed);
}

}  // namespace

// Does the work of refresh_index for just the notes named in the changes; entries not mentioned
// are left alone. Only paths that really had an entry are passed on as removed.
void refresh_index_notes(IndexState& index, const VaultStorage& storage, const ScanChanges& changes) {
    index.listed_at.reset();
    index.listed.reset();
    std::vector<std::string> removed;
    for (const std::string& path : changes.removed_notes) {
        if (index.notes.erase(path) > 0) removed.push_back(path);
    }
    std::vector<ToRead> to_read;
    for (const ScannedNote& note : changes.listed_notes) {
        const std::optional<FileFacts> facts = facts_of(storage, note);
        if (!facts) {
            if (index.notes.erase(note.path.str()) > 0) removed.push_back(note.path.str());
            continue;
        }
        if (unchanged(index, note.path.str(), *facts)) continue;
        to_read.push_back({&note.path, *facts});
    }
    read_and_store(index, storage, to_read, removed);
}

// Returns false, without calling the listing, when the index already stands at this complete
// cursor, and true after a refresh. An error from the listing is passed on.
std::expected<bool, StorageError> refresh_index_unless_unchanged(
    IndexState& index, const VaultStorage& storage, const std::optional<WatchCursor>& cursor,
    const std::function<StorageResult<VaultScan>()>& listing, const WatchChanges& changes) {
    if (cursor && cursor->complete && index.listed_at == *cursor) return false;
    auto refreshed = refresh_index_keeping_listing(index, storage, cursor, listing, changes);
    if (!refreshed) return std::unexpected(std::move(refreshed.error()));
    return true;
}

namespace {

// The kept listing brought up to `cursor` from the paths the watch saw change since it was
// taken, and the index with it; none when the watch cannot say or a path needs a walk.
std::shared_ptr<const VaultScan> update_kept_listing(IndexState& index, const VaultStorage& storage,
                                                     const WatchCursor& cursor, const WatchChanges& changes) {
    if (!changes || !index.listed || !index.listed_at) return nullptr;
    auto paths = changes(*index.listed_at, cursor);
    // Each return of null up to the refresh below leaves the index and its kept listing untouched,
    // so the caller can fall back to a full listing.
    if (!paths) return nullptr;
    // A copy: a job may still hold the listing it was handed.
    std::shared_ptr<VaultScan> scan = std::make_shared<VaultScan>(*index.listed);
    auto found = update_scan(*scan, storage, *paths);
    if (!found) return nullptr;
    refresh_index_notes(index, storage, *found);
    // Set after the refresh, which clears both fields. Until then the copy in scan is what carries
    // the listing over.
    index.listed_at = cursor;
    index.listed = scan;
    return scan;
}

}  // namespace

// Tries the cheapest way first: the kept listing as it is, then the kept listing updated from the
// watched changes, then a new full listing. Without a complete cursor only the last applies, and
// its result is returned but not kept, so the next call lists again. If the listing fails, the
// index stays as it was.
std::expected<std::shared_ptr<const VaultScan>, StorageError> refresh_index_keeping_listing(
    IndexState& index, const VaultStorage& storage, const std::optional<WatchCursor>& cursor,
    const std::function<StorageResult<VaultScan>()>& listing, const WatchChanges& changes) {
    const bool vouched = cursor && cursor->complete;
    if (vouched && index.listed_at == *cursor && index.listed) return index.listed;
    if (vouched) {
        if (auto updated = update_kept_listing(index, storage, *cursor, changes)) return updated;
    }
    auto scan = listing();
    if (!scan) return std::unexpected(std::move(scan.error()));
    auto taken = std::make_shared<const VaultScan>(std::move(*scan));
    refresh_index(index, storage, *taken);
    if (vouched) {
        index.listed_at = *cursor;
        index.listed = taken;
    }
    return taken;
}

// Writes the named entries and removals as one batch. The upserts point into index.notes, so no
// entry may be erased before apply_batch returns.
void store_index_batch(IndexState& index, const std::vector<std::string>& changed,
                       const std::vector<std::string>& removed) {
    if ((changed.empty() && removed.empty()) || !index.store) return;
    std::vector<IndexUpsert> upserts;
    std::vector<IndexedNote*> written;
    upserts.reserve(changed.size());
    written.reserve(changed.size());
    for (const auto& path : changed) {
        auto found = index.notes.find(path);
        // A path whose entry has gone since it was marked as changed is passed over.
        if (found == index.notes.end()) continue;
        upserts.push_back({&found->first, &found->second});
        written.push_back(&found->second);
    }
    if (auto applied = index.store->apply_batch(upserts, removed)) {
        // Bodies leave memory only after the batch was applied; with no store, or after a failure,
        // they stay in the entries.
        for (IndexedNote* note : written) release(note->body);
    } else {
        // After one failed batch the store is dropped, so later calls return early and the index
        // goes on in memory alone.
        index.store.reset();
        index.store_error = std::move(applied.error());
    }
}

void log_index_failure(IndexState& index) {
    // Taking the error out of the index means each failure is reported once.
    std::optional<std::string> error = std::exchange(index.store_error, std::nullopt);
    if (!error) return;
    report_error("index_store_failed", fmt::format("색인 저장소: {}", *error));
}

// Builds the title from the file name followed by the aliases in the front matter, separated by
// spaces. "a/b.md" gives "b". Text that does not open with a "---" line adds nothing, and neither
// does empty text.
std::string search_title(std::string_view path, std::string_view text) {
    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    while (name.ends_with(".md")) name.remove_suffix(3);
    std::string title(name);

    // Lines split at "\n", each without a "\r" before its "\n".
    std::size_t pos = 0;
    // Tells a last empty line from the end of the text: "a\n" yields "a", then "", then false.
    bool more = true;
    auto next_line = [&](std::string_view& line) -> bool {
        if (!more) return false;
        const auto newline = text.find('\n', pos);
        if (newline == std::string_view::npos) {
            line = text.substr(pos);
            more = false;
        } else {
            line = text.substr(pos, newline - pos);
            pos = newline + 1;
        }
        if (line.ends_with('\r')) line.remove_suffix(1);
        return true;
    };

    std::string_view line;
    if (!next_line(line) || trim_white_space(line) != "---") return title;

    bool aliases = false;
    while (next_line(line)) {
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed == "---") break;
        if (const auto colon = trimmed.find(':'); colon != std::string_view::npos) {
            const std::string_view key = trim_white_space(trimmed.substr(0, colon));
            if (ascii_iequals(key, "aliases")) {
                // "aliases: [foo, bar]" loses its brackets and its comma becomes a space, so the
                // title "b" turns into "b foo  bar". With nothing after the colon only a space is
                // added, and the items may follow on their own lines.
                std::string value(trim_chars(trim_white_space(trimmed.substr(colon + 1)), "[]\"'"));
                std::replace(value.begin(), value.end(), ',', ' ');
                title += ' ';
                title += value;
                aliases = true;
            } else {
                aliases = false;
            }
        } else if (aliases && trimmed.starts_with('-')) {
            // An item line such as - "Foo" loses its dashes, white space and quotes, and adds "
            // Foo".
            std::string_view item = trimmed;
            while (item.starts_with('-')) item.remove_prefix(1);
            title += ' ';
            title += trim_chars(trim_white_space(item), "\"'");
        } else if (!trimmed.empty()) {
            // Other text ends the alias list, while a blank line between items does not.
            aliases = false;
        }
    }
    return title;
}

// Counts one vote for each listed note from the line ending recorded when it was read, without
// opening files. Notes with no entry or no recorded ending do not vote.
std::optional<LineEnding> vault_majority_line_ending(const IndexState& index, const VaultScan& listing) {
    std::vector<LineEnding> votes;
    for (const auto& note : listing.notes) {
        auto found = index.notes.find(note.path.str());
        if (found != index.notes.end() && found->second.eol) votes.push_back(*found->second.eol);
    }
    return majority_line_ending(votes);
}

}  // namespace mf
