#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/markdown/search_hit.h"
#include "core/markdown/wikilink.h"
#include "core/text/decode.h"

namespace mf {

// One note as the vault index keeps it. `body` is empty in every record read from the store and
// in every record whose text has been written there.
struct IndexedNote {
    std::optional<std::int64_t> modified_ms;
    std::uint64_t len = 0;
    std::optional<LineEnding> eol;
    std::string body;
    std::string search_title;
    std::vector<IndexedLink> links;

    friend bool operator==(const IndexedNote&, const IndexedNote&) = default;
};

// One changed note handed to the store; both point into the caller's index.
struct IndexUpsert {
    const std::string* path;
    const IndexedNote* note;
};

// The persistent store behind the vault index. Used by one thread at a time, always under the
// lock of the index that owns it. Failures come back as the database's own error text.
class IndexStore {
public:
    virtual ~IndexStore() = default;

    virtual std::string describe() const = 0;

    virtual std::expected<std::vector<std::pair<std::string, IndexedNote>>, std::string> load() = 0;

    // All of it in one transaction: nothing of a failed batch remains.
    virtual std::expected<void, std::string> apply_batch(std::span<const IndexUpsert> upserts,
                                                         std::span<const std::string> removed) = 0;

    // The notes that contain every term, best first, at most min(limit, 10000) of them.
    virtual std::expected<std::vector<SearchHit>, std::string> search(
        std::span<const std::string> terms, std::size_t limit) = 0;

    virtual std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
    body_prefixes(std::string_view path_prefix, std::size_t length) = 0;
};

// The line ending stored as "lf", "crlf" or "cr" (line_ending_text); none for any other text.
std::optional<LineEnding> eol_from_store_text(std::string_view text);

}  // namespace mf
