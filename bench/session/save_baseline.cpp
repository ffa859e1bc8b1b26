// The floor a durable save can reach: per save, the old bytes go to a new recovery file that is
// flushed with its folder, the new bytes to a temporary sibling that is flushed, the sibling is
// swapped in with renameat2(RENAME_EXCHANGE), the old bytes now under the sibling's name are
// removed and the note's folder is flushed. Nothing is read or checked.
//
//   mf_save_baseline --dir FOLDER --size BYTES --runs N
//
// Prints one line "sample save_baseline MILLISECONDS" per save. FOLDER must not exist yet; it is removed at
// the end.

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

namespace {

[[noreturn]] void die(std::string_view what) {
  std::perror(std::string(what).c_str());
  std::exit(1);
}

void write_synced(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) die(path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) die("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) die("fsync");
  if (::close(fd) != 0) die("close");
}

void sync_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die(path);
  if (::fsync(fd) != 0) die("fsync folder");
  ::close(fd);
}

// Two versions of a note of `size` bytes that differ in their last line.
std::string note_text(std::size_t size, int version) {
  std::string text;
  while (text.size() + 64 < size) text += "가나다라 마바사 아자차카 타파하 the quick brown fox 0123456789\n";
  text += fmt::format("version {}\n", version);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::size_t size = 0;
  int runs = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--dir") dir = argv[i + 1];
    else if (arg == "--size") size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (arg == "--runs") runs = std::atoi(argv[i + 1]);
  }
  if (dir.empty() || size == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: mf_save_baseline --dir FOLDER --size BYTES --runs N\n");
    return 2;
  }
  const std::string vault = (dir / "vault").string();
  const std::string store = (dir / "store").string();
  std::filesystem::create_directories(vault);
  std::filesystem::create_directories(store);
  const std::string note = vault + "/note.md";
  const std::string temp = vault + "/.note.md.tmp";
  std::string current = note_text(size, 0);
  write_synced(note, current);
  sync_folder(vault);

  for (int run = 1; run <= runs; ++run) {
    const std::string next = note_text(size, run);
    const auto start = std::chrono::steady_clock::now();
    write_synced(fmt::format("{}/{}.bin", store, run), current);
    sync_folder(store);
    write_synced(temp, next);
    if (::syscall(SYS_renameat2, AT_FDCWD, temp.c_str(), AT_FDCWD, note.c_str(), RENAME_EXCHANGE) != 0)
      die("renameat2");
    if (::unlink(temp.c_str()) != 0) die("unlink");
    sync_folder(vault);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("sample save_baseline %.3f\n", ms);
    current = next;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
