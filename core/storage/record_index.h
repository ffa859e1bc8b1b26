#pragma once

// The records of the recovery store's vault folders, held in memory so that a save or a load
// never reads a whole folder to find one note's records. The program is the store's only writer:
// a folder is read once, when it is first asked for, and from then on every record the program
// stores, resolves or deletes through the store is entered here as well. A folder is read afresh
// after it was forgotten (at the opening of a vault or file, after an adoption or a retention
// pass). Every store opened on the same root shares one index.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/storage/flush_together.h"
#include "core/storage/recovery_meta.h"

namespace mf {

struct IndexedRecord {
  std::string id;
  RecoveryKind kind = RecoveryKind::RecoveryPoint;
  std::uint64_t len = 0;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> resolved_ms;
};

class RecordIndex {
 public:
  RecordIndex() = default;
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;
  ~RecordIndex() { wait_for_work(); }

  // The records of every document of one folder, in the order they were found or stored.
  using Documents = std::unordered_map<std::string, std::vector<IndexedRecord>>;
  // Reads a folder's complete records (as list_folder_records does); none when it cannot.
  using FolderReader = std::function<std::optional<Documents>()>;

  // The index shared by every store of `root`.
  static std::shared_ptr<RecordIndex> for_root(const std::string& root);

  // Runs `use` on the folder's documents, reading them with `read` first when they are not held.
  // False when they cannot be read (nothing is held for the folder then).
  bool with_folder(const std::string& folder, const FolderReader& read, const std::function<void(Documents&)>& use);
  // Runs `change` on the folder's documents only when they are held: a folder not read yet is
  // read, changes included, when it is first asked for.
  void if_held(const std::string& folder, const std::function<void(Documents&)>& change);

  // Both wait for the work left for later first, so the folders read afresh are settled.
  void forget(const std::string& folder);
  void forget_all();
  // What forget does, without waiting: for the work left for later itself.
  void forget_now(const std::string& folder);

  // Work a save leaves for after its durable steps (removing what no longer needs to stay), run
  // on a worker beside whatever follows. One at a time: a new one waits for the one before.
  void run_later(std::function<void()> work);
  // Waits for the work left for later (by the store before its next records' flushes, so that
  // removals never slow them).
  void wait_for_work();

  // A body whose metadata was removed without flushing the folder: it is removed only after the
  // folder's next flush, so that no crash can leave a listed record without its body.
  void defer_body_removal(const std::string& folder, std::string body_path);
  // The folder's deferred bodies, handed over (to be removed once the folder is flushed).
  std::vector<std::string> take_deferred_bodies(const std::string& folder);

 private:
  std::mutex mutex_;
  std::map<std::string, Documents, std::less<>> folders_;
  std::map<std::string, std::vector<std::string>, std::less<>> deferred_bodies_;
  std::mutex work_mutex_;  // never held together with mutex_ by the caller of run_later
  std::optional<WorkBeside> work_;
};

}  // namespace mf
