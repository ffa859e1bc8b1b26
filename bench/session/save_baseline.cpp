// The bare durable steps of a save (save_baseline.h), by themselves:
//
//   mf_save_baseline --dir FOLDER --size BYTES --runs N
//
// Prints one line "sample save_baseline MILLISECONDS" per save. FOLDER must not exist yet; it is
// removed at the end.

#include "bench/session/save_baseline.h"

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
  bench::BareSave bare(dir, size);
  for (int run = 1; run <= runs; ++run) std::printf("sample save_baseline %.3f\n", bare.save());
  return 0;
}
