/*
 * Guards the held folders and deferred body paths with one mutex and a single background job with
 * another. Callbacks run under the first, so they must not call back into methods that take it.
 */
#include "core/storage/record_index.h"

namespace mf {

std::shared_ptr<RecordIndex> RecordIndex::for_root(const std::string& root) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<RecordIndex>, std::less<>> indexes;
  std::lock_guard lock(mutex);
  std::weak_ptr<RecordIndex>& slot = indexes[root];
  // The map holds weak references, so an index lives only as long as its stores; an expired slot
  // is refilled below.
  if (auto held = slot.lock()) return held;
  auto made = std::make_shared<RecordIndex>();
  slot = made;
  // Roots whose stores are all gone take no memory.
  std::erase_if(indexes, [](const auto& entry) { return entry.second.expired(); });
  return made;
}

bool RecordIndex::with_folder(const std::string& folder, const FolderReader& read,
                              const std::function<void(Documents&)>& use) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder);
  if (it == folders_.end()) {
    // Reading under the lock keeps a change made through if_held from falling between the read and
    // the insertion.
    auto documents = read();
    if (!documents) return false;
    it = folders_.emplace(folder, std::move(*documents)).first;
  }
  use(it->second);
  return true;
}

void RecordIndex::if_held(const std::string& folder, const std::function<void(Documents&)>& change) {
  std::lock_guard lock(mutex_);
  if (auto it = folders_.find(folder); it != folders_.end()) change(it->second);
}

void RecordIndex::forget(const std::string& folder) {
  // Waits before taking mutex_, because the job may need that mutex itself to finish.
  wait_for_work();
  forget_now(folder);
}

void RecordIndex::forget_now(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folders_.erase(folder);
}

void RecordIndex::forget_all() {
  wait_for_work();
  std::lock_guard lock(mutex_);
  folders_.clear();
}

void RecordIndex::run_later(std::function<void()> work) {
  std::lock_guard lock(work_mutex_);
  // Destroying the previous job waits for it. work_mutex_ is held meanwhile, so a job must never
  // call run_later or wait_for_work.
  work_.reset();
  work_.emplace([work = std::move(work)] {
    work();
    return FsStatus{};
  });
}

void RecordIndex::wait_for_work() {
  std::lock_guard lock(work_mutex_);
  work_.reset();
}

void RecordIndex::defer_body_removal(const std::string& folder, std::string body_path) {
  std::lock_guard lock(mutex_);
  deferred_bodies_[folder].push_back(std::move(body_path));
}

std::vector<std::string> RecordIndex::take_deferred_bodies(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto it = deferred_bodies_.find(folder);
  if (it == deferred_bodies_.end()) return {};
  // Each path is handed over once; a caller whose folder flush fails must defer it again.
  std::vector<std::string> bodies = std::move(it->second);
  deferred_bodies_.erase(it);
  return bodies;
}

}  // namespace mf
