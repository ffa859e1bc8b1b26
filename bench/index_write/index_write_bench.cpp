// Times the index refresh that finds one note changed, on a stored index of a generated vault:
// one note edited (a line appended), renamed (and back), deleted (moved out of the vault) and
// added (moved back in), and, for comparison, the refresh that finds nothing changed. The
// listing of each step is taken before its timing starts: what is timed is refresh_index, its
// reading of the note and its store batch.
//
//   mf_index_write_bench VAULT LOCAL [--runs N] [--label L]
//
// LOCAL holds the index (built on the first run, kept for the next) and the folder a deleted
// note waits in. The vault is left as it was found but for the lines appended to the edited
// note. Lines "sample LABEL STEP MS" carry the raw timings, "median LABEL STEP MS" their medians
// for run.sh.

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/workspace/scan.h"

#include "bench/bench_timing.h"

namespace {

using namespace mf::bench;
namespace fs = std::filesystem;

mf::VaultScan scan_or_die(const mf::VaultStorage& storage) {
  auto scan = mf::scan_vault(storage);
  if (!scan) die("scan failed: " + mf::error_text(scan.error()));
  return std::move(*scan);
}

void check_store(const mf::IndexState& index) {
  if (index.store_error || !index.store) die("store failed: " + index.store_error.value_or("no store"));
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string label = "run";
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (arg == "--label" && i + 1 < argc) label = argv[++i];
    else plain.emplace_back(arg);
  }
  if (plain.size() != 2 || runs < 1) die("usage: mf_index_write_bench VAULT LOCAL [--runs N] [--label L]");
  const std::string vault = fs::absolute(plain[0]).lexically_normal().string();
  const fs::path local = fs::absolute(plain[1]);
  const fs::path aside = local / "aside";
  fs::create_directories(aside);

  auto checked = mf::check_vault_folder(vault);
  if (!checked) die(mf::error_text(checked.error()));
  const mf::VaultStorage storage = *checked;

  auto start = Steady::now();
  auto opened = mf::open_index_database(local / "index", vault);
  if (!opened) die(mf::display_index_error(opened.error()));
  mf::IndexState index = mf::load_index_state(std::move(*opened));
  check_store(index);
  const double load_ms = ms_since(start);
  const bool first_build = index.notes.empty();
  start = Steady::now();
  mf::refresh_index(index, storage, scan_or_die(storage));
  check_store(index);
  std::printf("%s: %zu notes; load %.0f ms, %s %.0f ms\n", label.c_str(), index.notes.size(), load_ms,
              first_build ? "first build" : "scan + refresh", ms_since(start));

  // Three notes of the middle of the listing, the same on every run.
  const mf::VaultScan listing = scan_or_die(storage);
  if (listing.notes.size() < 3) die("the vault is too small");
  const std::size_t n = listing.notes.size();
  const fs::path edited = fs::path(storage.storage_os_path(listing.notes[n / 4].path));
  const fs::path renamed = fs::path(storage.storage_os_path(listing.notes[n / 2].path));
  const fs::path renamed_to = renamed.parent_path() / ("옮긴 " + renamed.filename().string());
  const fs::path deleted = fs::path(storage.storage_os_path(listing.notes[3 * n / 4].path));
  const fs::path held = aside / deleted.filename();

  std::map<std::string, std::vector<double>> times;
  auto timed_refresh = [&](const std::string& step) {
    const mf::VaultScan now = scan_or_die(storage);
    const auto begin = Steady::now();
    mf::refresh_index(index, storage, now);
    const double ms = ms_since(begin);
    check_store(index);
    times[step].push_back(ms);
    std::printf("sample %s %s %.3f\n", label.c_str(), step.c_str(), ms);
  };
  for (int i = 0; i < runs; ++i) {
    timed_refresh("nothing-changed");
    {
      std::ofstream out(edited, std::ios::app | std::ios::binary);
      out << "\n덧붙인 줄 appended\n";
    }
    timed_refresh("edited");
    fs::rename(renamed, renamed_to);
    timed_refresh("renamed");
    fs::rename(renamed_to, renamed);
    timed_refresh("renamed");
    fs::rename(deleted, held);
    timed_refresh("deleted");
    fs::rename(held, deleted);
    timed_refresh("added");
  }

  std::printf("\n%s: medians of %d runs (renamed: of %d)\n| step | ms |\n|---|---:|\n", label.c_str(), runs, 2 * runs);
  for (const char* step : {"nothing-changed", "edited", "renamed", "deleted", "added"}) {
    std::printf("| %s | %.1f |\n", step, median(times[step]));
  }
  for (const char* step : {"nothing-changed", "edited", "renamed", "deleted", "added"}) {
    std::printf("median %s %s %.1f\n", label.c_str(), step, median(times[step]));
  }
  return 0;
}
