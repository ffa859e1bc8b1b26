#pragma once

// Full-text search over the vault index: the query's terms, and the notes that hold every one of
// them, found by the store or, without one, in memory.

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/vault_index.h"
#include "core/markdown/search_hit.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

namespace mf {

// The largest limit: every match (the store still answers at most 10000).
inline constexpr std::size_t kNoSearchLimit = std::numeric_limits<std::size_t>::max();

// The query in NFC, split into terms: text between double quotes is one term (an unclosed quote
// runs to the end), the rest is split at white space. Terms are trimmed; empty ones and those
// equal to an earlier one under search folding are dropped.
std::vector<std::string> parse_search_query(std::string_view query);

// The notes that hold every term in their title or text, best first, at most `limit` of them.
// Brings the index up to date first (nothing at all without terms). The store answers when it
// can; when its search fails, the failure is logged and the notes are searched in memory.
std::vector<SearchHit> search_index(IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                    std::span<const std::string> terms, std::size_t limit);

// The same over an index its caller has just brought up to date.
std::vector<SearchHit> search_refreshed_index(IndexState& index, std::span<const std::string> terms,
                                              std::size_t limit);

// The search in memory alone: over the titles, and over the bodies the index still holds.
std::vector<SearchHit> search_index_in_memory(const IndexState& index, std::span<const std::string> terms,
                                              std::size_t limit);

std::vector<SearchHit> search_notes_core(IndexState& index, const VaultStorage& storage, const VaultScan& listing,
                                         std::string_view query, std::size_t limit);

}  // namespace mf
