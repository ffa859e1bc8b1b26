/*
 * Decides which records of a recovery store are due for deletion and then deletes them, one vault
 * folder at a time. The decision works on summaries alone and touches no file: it marks entry
 * positions by age, resolution and rank within a document, then lets the size cap take the oldest
 * of what is left. The pass turns a folder's records into entries, deletes the chosen ids and only
 * then looks for files of interrupted writes. A failed listing or deletion travels up as the
 * result's error and ends the pass, while the start-up entry drops it.
 */
#include "core/storage/retention.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/base/ulid.h"
#include "core/base/utf8.h"

namespace mf {

namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kLeftoverSeconds = 599;  // removed once more than this many whole seconds old

// Signed age in milliseconds, negative for a time in the future. An overflowing difference is
// clamped to the end it ran past: a `t` of the lowest 64-bit value gives the highest age and so
// counts as too old, not as a wrapped negative age.
std::int64_t age_of(std::int64_t now, std::int64_t t) {
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, t, &age))
    return t < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return age;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
  return sum;
}

std::unexpected<RecoveryError> storage_error(std::string_view path, const std::error_code& ec) {
  return std::unexpected(RecoveryError::storage_at(path, ec));
}

// The set of positions iterates in rising order, which gives the ids the order of their entries.
// `seen` drops an id that two chosen entries share.
std::vector<std::string> collect_retention_ids(const std::vector<RetentionEntry>& entries,
                                               const std::set<std::size_t>& chosen) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (std::size_t i : chosen) {
    if (seen.insert(entries[i].record.id.str()).second) ids.push_back(entries[i].record.id.str());
  }
  return ids;
}

// A body is a leftover only when no vault folder holds its metadata: an interrupted adoption can
// leave a record's body in one folder and its metadata in another. Any answer but "no such file"
// keeps the body.
bool metadata_absent_everywhere(Fs& fs, const std::vector<std::string>& folders, std::string_view id) {
  for (const auto& folder : folders) {
    auto st = fs.lstat(recovery_record_path(folder, std::string(id) + ".json"));
    if (st || !is_errno(st.error(), ENOENT)) return false;
  }
  return true;
}

// The length checks keep the suffix arithmetic in range: ".json.tmp" has 9 characters and ".bin"
// has 4. A metadata temp file needs only a valid id before its suffix, even beside finished
// metadata, while a body must also have no metadata in any of the folders.
bool is_leftover(Fs& fs, const std::vector<std::string>& folders, std::string_view name) {
  if (!is_valid_utf8(name) || name.size() < 4) return false;
  if (name.size() >= 9 && name.ends_with(".json.tmp"))
    return is_ulid_text(name.substr(0, name.size() - 9));
  if (name.ends_with(".bin")) {
    std::string_view stem = name.substr(0, name.size() - 4);
    return is_ulid_text(stem) && metadata_absent_everywhere(fs, folders, stem);
  }
  return false;
}

// Whole seconds from the last write to the clock reading, or none when the write lies later.
std::optional<std::int64_t> seconds_since(const FsTime& written, std::int64_t clock_ms) {
  // 128-bit arithmetic, because an extreme clock reading or file time in nanoseconds does not fit
  // in 64 bits.
  __int128 now_ns = static_cast<__int128>(clock_ms) * 1000000;
  __int128 then_ns = static_cast<__int128>(written.sec) * 1000000000 + written.nsec;
  if (then_ns > now_ns) return std::nullopt;
  // The division drops the fraction: 599.999 s counts as 599 and stays within the limit, 600 s is
  // over it.
  __int128 secs = (now_ns - then_ns) / 1000000000;
  if (secs > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(secs);
}

RecoveryResult<void> remove_leftovers(const RecoveryStore& store, const std::vector<std::string>& folders,
                                      const std::string& folder) {
  Fs& fs = *store.fs;
  std::int64_t clock_ms = store.clock->now_ms();
  auto names = fs.read_dir(folder);
  if (!names) return storage_error(folder, names.error());
  for (const auto& name : *names) {
    if (!is_leftover(fs, folders, name)) continue;
    std::string path = recovery_record_path(folder, name);
    auto st = fs.lstat(path);
    // lstat describes a symbolic link itself, so links and folders with a fitting name are passed
    // over. A file that cannot be examined is skipped without ending the pass.
    if (!st || st->type != FileType::Regular) continue;
    auto age = seconds_since(st->mtime, clock_ms);
    if (!age || *age <= kLeftoverSeconds) continue;
    // A file that has vanished since the listing counts as removed.
    if (auto gone = fs.unlink(path); !gone && !is_errno(gone.error(), ENOENT))
      return storage_error(path, gone.error());
  }
  return {};
}

std::string last_component(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return is_valid_utf8(name) ? name : std::string();
}

}  // namespace

RetentionPolicy startup_retention_policy() { return RetentionPolicy{20, 524288000, 30, 30}; }

std::vector<std::string> select_retention_deletions(const std::vector<RetentionEntry>& entries,
                                                    const RetentionPolicy& policy, std::int64_t now) {
  // The largest 32-bit day count gives about 3.7e17 ms, which still fits in 64 bits.
  const std::int64_t max_age = static_cast<std::int64_t>(policy.max_age_days) * kDayMs;
  const std::int64_t resolved_limit = static_cast<std::int64_t>(policy.resolved_conflict_days) * kDayMs;

  std::set<std::size_t> chosen;
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> per_document;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RecordSummary& e = entries[i].record;
    switch (e.kind) {
      case RecoveryKind::RecoveryPoint:
        if (age_of(now, e.created_ms) > max_age) chosen.insert(i);
        // Points already chosen by age are ranked too. This costs younger points nothing, since
        // the sort below puts newer ones first.
        per_document[{entries[i].vault, e.doc.str()}].push_back(i);
        break;
      case RecoveryKind::ConflictCopy:
        if (e.resolved_ms && age_of(now, *e.resolved_ms) > resolved_limit) chosen.insert(i);
        break;
      case RecoveryKind::OwnSave:
        // A resolved own save goes at once, whatever its age; a conflict copy waits out a period
        // after its resolution.
        if (e.resolved_ms || age_of(now, e.created_ms) > max_age) chosen.insert(i);
        break;
    }
  }

  for (auto& [document, positions] : per_document) {
    // Newest first, and the larger id first among equal times, so the result does not depend on
    // the order of the input.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      const RecordSummary& x = entries[a].record;
      const RecordSummary& y = entries[b].record;
      if (x.created_ms != y.created_ms) return x.created_ms > y.created_ms;
      return x.id.str() > y.id.str();
    });
    for (std::size_t k = 0; k < positions.size(); ++k) {
      if (k >= policy.keep_per_document) chosen.insert(positions[k]);
    }
  }

  // Only survivors of the rules above count toward the cap.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!chosen.contains(i)) total = saturating_add(total, entries[i].record.len);
  }
  if (total > policy.max_total_bytes) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const RecordSummary& e = entries[i].record;
      // An unresolved conflict copy adds to the total but is no candidate, so the total can remain
      // above the cap after every candidate is gone.
      bool open_conflict = e.kind == RecoveryKind::ConflictCopy && !e.resolved_ms;
      if (!chosen.contains(i) && !open_conflict) candidates.push_back(i);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
      const RecordSummary& x = entries[a].record;
      const RecordSummary& y = entries[b].record;
      if (x.created_ms != y.created_ms) return x.created_ms < y.created_ms;
      return x.id.str() < y.id.str();
    });
    for (std::size_t i : candidates) {
      if (total <= policy.max_total_bytes) break;
      chosen.insert(i);
      std::uint64_t len = entries[i].record.len;
      // The total may have been clamped while adding and so be smaller than the real sum; stopping
      // at zero keeps the subtraction from wrapping to a huge value.
      total = total > len ? total - len : 0;
    }
  }

  return collect_retention_ids(entries, chosen);
}

RecoveryResult<PruneReport> prune_recovery_store(const RecoveryStore& store, const RetentionPolicy& policy) {
  return prune_recovery_store_at(store, policy, store.clock->now_ms());
}

RecoveryResult<PruneReport> prune_recovery_store_at(const RecoveryStore& store,
                                                    const RetentionPolicy& policy, std::int64_t now) {
  Fs& fs = *store.fs;
  // The pass deletes records by their files: the index reads the folders afresh afterwards.
  struct Forget {
    const RecoveryStore& store;
    // As a destructor this also runs on the early error returns, when some records may already be
    // deleted.
    ~Forget() { forget_record_index(store); }
  } forget{store};
  auto folders = list_vault_folders(fs, store.root);
  if (!folders) return std::unexpected(folders.error());

  PruneReport report;
  for (const auto& folder : *folders) {
    std::string vault = last_component(folder);
    auto records = list_folder_records(fs, folder);
    if (!records) return std::unexpected(records.error());

    std::vector<RetentionEntry> entries;
    std::unordered_map<std::string, std::uint64_t> len_of;
    for (const auto& record : *records) {
      auto summary = summarize_record(record);
      // A record without a summary is neither counted toward the cap nor deleted.
      if (!summary) continue;
      // The id and length must be read before the next statement moves the summary away.
      len_of.try_emplace(summary->id.str(), summary->len);
      entries.push_back(RetentionEntry{vault, std::move(*summary)});
    }

    for (const auto& id : select_retention_deletions(entries, policy, now)) {
      // A failure discards the report, but the deletions made so far stand.
      if (auto gone = delete_recovery_record(fs, folder, id); !gone) return std::unexpected(gone.error());
      report.removed += 1;
      report.removed_bytes = saturating_add(report.removed_bytes, len_of[id]);
    }

    // Takes the whole folder list, because a body's metadata may lie in a different folder from
    // the one being cleaned.
    if (auto cleaned = remove_leftovers(store, *folders, folder); !cleaned)
      return std::unexpected(cleaned.error());
  }
  return report;
}

void run_startup_retention(const std::string& recovery_root, Fs& fs, const Clock& clock) {
  auto store = open_recovery_store(recovery_root, fs, clock);
  if (!store) return;
  (void)prune_recovery_store(*store, startup_retention_policy());
}

}  // namespace mf
