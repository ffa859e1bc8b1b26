#pragma once

// Retention of the recovery store: one pass per start of the application deletes old recovery
// points, resolved or old own saves and long-resolved conflict copies, then the oldest deletable
// records of a vault folder over its size cap, then the leftovers of interrupted writes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/platform/fs.h"
#include "core/storage/recovery.h"

namespace mf {

struct RetentionPolicy {
  std::uint64_t keep_per_document = 20;       // recovery points per document, newest first
  std::uint64_t max_total_bytes = 524288000;  // sum of len in one vault folder
  std::uint32_t max_age_days = 30;            // recovery points and unresolved own saves
  std::uint32_t resolved_conflict_days = 30;  // conflict copies, from their resolution
};

// The policy of the start-up pass: {20, 524288000, 30, 30}.
RetentionPolicy startup_retention_policy();

// One record as the rule sees it: where it lies and its summary.
struct RetentionEntry {
  std::string vault;  // the vault folder's name; empty when it is not UTF-8
  RecordSummary record;
};

struct PruneReport {
  std::uint64_t removed = 0;        // records the rule deleted
  std::uint64_t removed_bytes = 0;  // the sum of their len; leftovers are not counted

  friend bool operator==(const PruneReport&, const PruneReport&) = default;
};

// A pure decision: the ids to delete, each once, in the order of their entries.
std::vector<std::string> select_retention_deletions(const std::vector<RetentionEntry>& entries,
                                                    const RetentionPolicy& policy, std::int64_t now);

// One pass over every vault folder, the size cap applying to each folder by itself. The first
// failure ends the pass. `now` decides the rule; the leftover step reads the store's clock.
RecoveryResult<PruneReport> prune_recovery_store(const RecoveryStore& store, const RetentionPolicy& policy);
RecoveryResult<PruneReport> prune_recovery_store_at(const RecoveryStore& store,
                                                    const RetentionPolicy& policy, std::int64_t now);

// The start-up hook's pass: opens the store at the recovery folder and, when it opens, runs one
// pass with the start-up policy. Silent: neither the result nor an error is logged or shown.
void run_startup_retention(const std::string& recovery_root, Fs& fs = default_fs(),
                           const Clock& clock = system_clock());

}  // namespace mf
