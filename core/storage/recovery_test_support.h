#pragma once

// Shared pieces of the recovery store's tests: direct file access that does not go through the
// store, planted records, and a recorder of the file calls a piece of code makes.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/clock.h"
#include "core/base/sha256.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/storage/recovery.h"

namespace mf::testing {

inline void put_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline std::uint32_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

inline std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    names.insert(entry.path().filename().string());
  return names;
}

// Sets a file's last-write time to `ms` since 1970.
inline void set_mtime_ms(const std::string& path, std::int64_t ms) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

inline RecoveryMeta meta_of(RecoveryKind kind, std::string doc, std::string_view body,
                            std::int64_t created_ms, std::optional<std::int64_t> resolved_ms = {}) {
  RecoveryMeta meta;
  meta.kind = kind;
  meta.doc = std::move(doc);
  meta.len = body.size();
  meta.created_ms = created_ms;
  meta.resolved_ms = resolved_ms;
  meta.sha256 = sha256_hex_of(body);
  return meta;
}

// Writes a complete record with a chosen id straight into a folder (created when missing).
inline void plant_record(const std::string& folder, const std::string& id, const RecoveryMeta& meta,
                         std::string_view body) {
  std::filesystem::create_directories(folder);
  put_file(folder + "/" + id + ".bin", body);
  put_file(folder + "/" + id + ".json", serialize_recovery_meta(meta));
}

// Every file call in order, with its paths (flushes issued side by side come from several
// threads).
struct CallLog {
  std::vector<FsCall> calls;
  std::mutex mutex;

  void attach(FaultFs& fs) {
    for (int op = 0; op <= static_cast<int>(FsOp::CurrentDir); ++op)
      fs.hook(static_cast<FsOp>(op), [this](const FsCall& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
      });
  }
};

// A store in a fresh folder whose file calls go through a FaultFs and whose clock is manual.
class StoreTest : public ::testing::Test {
 protected:
  explicit StoreTest(std::int64_t clock_ms) : clock(clock_ms) {
    auto opened = open_recovery_store(dir.at("recovery"), fs, clock);
    EXPECT_TRUE(opened.has_value());
    store = opened.value_or(RecoveryStore{});
  }

  std::string folder(std::string_view key) const { return recovery_folder_for_key(store.root, key); }

  TempDir dir;
  FaultFs fs;
  ManualClock clock;
  RecoveryStore store;
};

}  // namespace mf::testing
