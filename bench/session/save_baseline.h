#pragma once

// The floor a durable save can reach: per save, the old bytes go to a new recovery file that is
// flushed with its folder, the new bytes to a temporary sibling that is flushed, the sibling is
// swapped in with renameat2(RENAME_EXCHANGE), the old bytes now under the sibling's name are
// removed and the note's folder is flushed. Nothing is read or checked. Used by
// mf_save_baseline and, interleaved with the program's own saves, by mf_session_bench.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench {

[[noreturn]] inline void baseline_die(std::string_view what) {
  std::perror(std::string(what).c_str());
  std::exit(1);
}

inline void write_synced(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) baseline_die(path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) baseline_die("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) baseline_die("fsync");
  if (::close(fd) != 0) baseline_die("close");
}

inline void sync_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) baseline_die(path);
  if (::fsync(fd) != 0) baseline_die("fsync folder");
  ::close(fd);
}

// Two versions of a note of `size` bytes that differ in their last line.
inline std::string baseline_note_text(std::size_t size, int version) {
  std::string text;
  while (text.size() + 64 < size) text += "가나다라 마바사 아자차카 타파하 the quick brown fox 0123456789\n";
  text += fmt::format("version {}\n", version);
  return text;
}

// One note under `dir` (which must not exist yet; removed when the value goes) saved by the bare
// durable steps.
class BareSave {
 public:
  BareSave(std::filesystem::path dir, std::size_t size)
      : dir_(std::move(dir)), size_(size), vault_((dir_ / "vault").string()), store_((dir_ / "store").string()),
        note_(vault_ + "/note.md"), temp_(vault_ + "/.note.md.tmp"), current_(baseline_note_text(size, 0)) {
    std::filesystem::create_directories(vault_);
    std::filesystem::create_directories(store_);
    write_synced(note_, current_);
    sync_folder(vault_);
  }
  BareSave(const BareSave&) = delete;
  BareSave& operator=(const BareSave&) = delete;
  ~BareSave() { std::filesystem::remove_all(dir_); }

  // One save; its milliseconds.
  double save() {
    const std::string next = baseline_note_text(size_, ++version_);
    const auto start = std::chrono::steady_clock::now();
    write_synced(fmt::format("{}/{}.bin", store_, version_), current_);
    sync_folder(store_);
    write_synced(temp_, next);
    if (::syscall(SYS_renameat2, AT_FDCWD, temp_.c_str(), AT_FDCWD, note_.c_str(), RENAME_EXCHANGE) != 0)
      baseline_die("renameat2");
    if (::unlink(temp_.c_str()) != 0) baseline_die("unlink");
    sync_folder(vault_);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    current_ = next;
    return ms;
  }

 private:
  std::filesystem::path dir_;
  std::size_t size_;
  std::string vault_, store_, note_, temp_;
  std::string current_;
  int version_ = 0;
};

}  // namespace bench
