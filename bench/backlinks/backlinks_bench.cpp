// Times backlinks, incoming_links and folder_info (of the root and of the hub's folder) in-process through the program's command table
// and dispatcher (answers serialised as the shell sends them), against a text search that lists
// the files holding the hub's name, run alternately in the same process: first over a quiet
// vault, then each call after another note changed (once the page would have heard of it, and
// at once).
//
//   mf_backlinks_bench prepare VAULT
//       adds the hub note "벤치 허브/백링크 허브.md", linked from 1000 notes spread over the
//       vault (most as [[백링크 허브]], some with a heading, an alias or a path), and a second
//       note of the same name, "다른 곳의 폴더/백링크 허브.md", linked by its path from 100 others:
//       their links carry the hub's name key but resolve elsewhere (a bare name resolves to the
//       hub, whose path is the shorter).
//   mf_backlinks_bench run VAULT LOCAL --search rg|grep [--runs N]
//
// LOCAL is the local data folder (index, logs). Lines "sample NAME MS" carry raw timings.

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/testing/command_harness.h"
#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/links/backlinks.h"
#include "core/log/log.h"
#include "core/markdown/resolver_index.h"
#include "core/session/listing.h"
#include "core/workspace/scan.h"
#include "core/workspace/storage.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kHubName = "백링크 허브";
constexpr std::string_view kHub = "벤치 허브/백링크 허브.md";
constexpr std::string_view kHubFolder = "벤치 허브";
constexpr std::string_view kOtherHub = "다른 곳의 폴더/백링크 허브.md";
constexpr std::size_t kLinkers = 1000;
constexpr std::size_t kOtherLinkers = 100;
// The page asks again once the watcher's batch has reached it: 500 ms of quiet and a little more.
constexpr std::chrono::milliseconds kPageHears{600};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

template <class F>
double timed_ms(F&& body) {
  const auto start = Steady::now();
  body();
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) die("cannot write " + file.string());
}

int prepare(const fs::path& vault) {
  if (fs::exists(vault / kHub)) die("the hub is there already: prepare a fresh copy");
  std::vector<fs::path> notes;
  for (auto it = fs::recursive_directory_iterator(vault); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && name.starts_with(".")) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && it->path().extension() == ".md") {
      notes.push_back(it->path());
    }
  }
  std::sort(notes.begin(), notes.end());
  if (notes.size() < kLinkers + kOtherLinkers) die("the vault is too small");
  fs::create_directories(vault / fs::path(kHub).parent_path());
  fs::create_directories(vault / fs::path(kOtherHub).parent_path());
  append(vault / kHub, "# 허브\n\n여러 노트가 이리로 온다.\n");
  append(vault / kOtherHub, "# 같은 이름의 다른 노트\n");
  const std::size_t step = notes.size() / (kLinkers + kOtherLinkers);
  for (std::size_t i = 0; i < kLinkers + kOtherLinkers; ++i) {
    std::string line;
    if (i >= kLinkers) {
      line = fmt::format("\n다른 곳의 노트: [[다른 곳의 폴더/{}]]\n", kHubName);
    } else if (i % 10 == 1) {
      line = fmt::format("\n관련 내용은 [[{}#{}]] 에 있다.\n", kHubName, "제목");
    } else if (i % 10 == 2) {
      line = fmt::format("\n정리: [[벤치 허브/{}|허브]] 참고\n", kHubName);
    } else {
      line = fmt::format("\n이 글은 [[{}]] 와 이어진다.\n", kHubName);
    }
    append(notes[i * step], line);
  }
  std::printf("hub %s: %zu linking notes; %s: %zu\n", std::string(kHub).c_str(), kLinkers,
              std::string(kOtherHub).c_str(), kOtherLinkers);
  return 0;
}

// Runs the search and answers how many files it listed.
std::size_t search(const std::string& tool, const std::string& vault) {
  std::vector<std::string> args = tool == "rg" ? std::vector<std::string>{"rg", "-l", "-F", std::string(kHubName), vault}
                                               : std::vector<std::string>{"grep", "-rlF", std::string(kHubName), vault};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("cannot run " + tool);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::size_t lines = 0;
  char buffer[65536];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    lines += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return lines;
}

// The program's commands over the fake shell; the refresh after open_vault runs in place.
class Commands {
 public:
  explicit Commands(const fs::path& local) {
    fs::create_directories(local / "logs");
    mf::set_global_log(local / "logs");
    harness_.app.local_data = local;
    harness_.app.state = std::make_shared<mf::AppState>(local / "recovery", local / "index");
    harness_.app.state->start_index_refresh_thread = [](std::function<void()> refresh) { refresh(); };
    harness_.app.state->set_index_runner(harness_.runner);  // index jobs answer in place too
  }

  nlohmann::ordered_json call(const std::string& name, nlohmann::json args) {
    auto answer = harness_.call(name, std::move(args));
    if (!answer) die(fmt::format("{}: {}", name, answer.error()));
    return std::move(*answer);
  }
  // As the page receives it: the answer serialised.
  double timed_call(const std::string& name, const nlohmann::json& args, nlohmann::ordered_json* answer = nullptr) {
    nlohmann::ordered_json got;
    const double ms = timed_ms([&] {
      got = call(name, args);
      (void)got.dump();
    });
    if (answer) *answer = std::move(got);
    return ms;
  }

 private:
  mf::testing::CommandHarness harness_;
};

struct Options {
  std::string mode, vault, tool = "rg";
  fs::path local;
  int runs = 7;
};

int run(const Options& o) {
  Commands commands(o.local);
  const nlohmann::json hub = {{"path", kHub}};
  const nlohmann::json root = {{"path", ""}};
  const nlohmann::json hub_folder = {{"path", kHubFolder}};
  const double open_ms = timed_ms([&] { commands.call("open_vault", {{"root", o.vault}}); });
  std::printf("open_vault with its index refresh: %.0f ms\n", open_ms);

  // Checks the answers once (and warms the page cache for both sides).
  nlohmann::ordered_json answer;
  commands.timed_call("backlinks", hub, &answer);
  std::uint64_t links = 0;
  for (const auto& row : answer) links += row.at("links").get<std::uint64_t>();
  std::printf("backlinks: %zu notes, %llu links; incoming_links %s; folder_info(\"\") %s; folder_info(\"%s\") %s\n",
              answer.size(), static_cast<unsigned long long>(links),
              commands.call("incoming_links", hub).dump().c_str(), commands.call("folder_info", root).dump().c_str(),
              std::string(kHubFolder).c_str(), commands.call("folder_info", hub_folder).dump().c_str());
  if (answer.size() != kLinkers) die("the hub does not have its linking notes: run prepare on a fresh copy");
  // Changed before the calls that follow a change elsewhere (as a save of another note would be);
  // its text holds no link.
  const fs::path elsewhere = fs::path(o.vault) / kOtherHub;
  const std::size_t listed = search(o.tool, o.vault);
  std::printf("%s lists %zu files holding \"%s\"\n", o.tool.c_str(), listed, std::string(kHubName).c_str());

  std::map<std::string, std::vector<double>> times;
  for (int i = 0; i < o.runs; ++i) {
    times[o.tool].push_back(timed_ms([&] { (void)search(o.tool, o.vault); }));
    times["backlinks"].push_back(commands.timed_call("backlinks", hub));
    times["incoming_links"].push_back(commands.timed_call("incoming_links", hub));
    times["folder_info(\"\")"].push_back(commands.timed_call("folder_info", root));
    times["folder_info(hub's folder)"].push_back(commands.timed_call("folder_info", hub_folder));
  }
  // After another note changed: asked once the page would have heard of it (the watcher's quiet
  // time has passed), and asked at once, before the watch may have read the change.
  for (int i = 0; i < o.runs; ++i) {
    append(elsewhere, "한 줄 더\n");
    std::this_thread::sleep_for(kPageHears);
    times[o.tool + ", after a change"].push_back(timed_ms([&] { (void)search(o.tool, o.vault); }));
    append(elsewhere, "한 줄 더\n");
    std::this_thread::sleep_for(kPageHears);
    times["backlinks, after a change"].push_back(commands.timed_call("backlinks", hub));
    append(elsewhere, "한 줄 더\n");
    std::this_thread::sleep_for(kPageHears);
    times["folder_info(\"\"), after a change"].push_back(commands.timed_call("folder_info", root));
    append(elsewhere, "한 줄 더\n");
    times["backlinks, at once after a change"].push_back(commands.timed_call("backlinks", hub));
  }

  // Where a call's time goes: the job's steps one by one, through the core.
  auto storage = mf::check_vault_folder(o.vault);
  if (!storage) die("vault");
  auto db = mf::open_index_database(o.local / "index", o.vault);
  if (!db) die("index");
  mf::IndexState index = mf::load_index_state(std::move(*db));
  std::optional<mf::VaultScan> listing;
  const std::size_t heap_before = mallinfo2().uordblks;
  listing.emplace(*mf::session_file_listing(*storage, std::nullopt));
  std::printf("a listing held: %.1f MiB of heap\n",
              static_cast<double>(mallinfo2().uordblks - heap_before) / 1048576.0);
  mf::refresh_index(index, *storage, *listing);
  const mf::VaultPath hub_path = mf::parse_vault_path(kHub).value();
  const mf::VaultPath hub_folder_path = mf::parse_vault_path(kHubFolder).value();
  for (int i = 0; i < o.runs; ++i) {
    times["step: listing (scan)"].push_back(
        timed_ms([&] { listing.emplace(*mf::session_file_listing(*storage, std::nullopt)); }));
    times["step: refresh, nothing changed"].push_back(timed_ms([&] { mf::refresh_index(index, *storage, *listing); }));
    append(elsewhere, "한 줄 더\n");
    listing.emplace(*mf::session_file_listing(*storage, std::nullopt));
    times["step: refresh, one note changed"].push_back(timed_ms([&] { mf::refresh_index(index, *storage, *listing); }));
    times["step: resolver of the listing"].push_back(timed_ms([&] {
      std::vector<const mf::VaultPath*> paths;
      for (const auto& note : listing->notes) paths.push_back(&note.path);
      mf::WikilinkResolver resolver(std::move(paths));
    }));
    times["step: backlinks_core"].push_back(
        timed_ms([&] { (void)mf::backlinks_core(index, *storage, *listing, hub_path); }));
    times["step: incoming_links_core"].push_back(
        timed_ms([&] { (void)mf::incoming_links_core(index, *listing, hub_path); }));
    times["step: folder_info_core(\"\")"].push_back(
        timed_ms([&] { (void)mf::folder_info_core(index, *listing, mf::VaultPath::root()); }));
    times["step: folder_info_core(hub's folder)"].push_back(
        timed_ms([&] { (void)mf::folder_info_core(index, *listing, hub_folder_path); }));
  }

  for (const auto& [name, values] : times) {
    for (double ms : values) std::printf("sample %s %.3f\n", name.c_str(), ms);
  }
  const double baseline = median(times[o.tool]);
  std::printf("\n%zu notes; medians of %d runs\n", listing->notes.size(), o.runs);
  std::printf("| measurement | ms | x %s |\n|---|---:|---:|\n", o.tool.c_str());
  const std::vector<std::string> rows = {o.tool,
                                         "backlinks",
                                         "incoming_links",
                                         "folder_info(\"\")",
                                         "folder_info(hub's folder)",
                                         o.tool + ", after a change",
                                         "backlinks, after a change",
                                         "folder_info(\"\"), after a change",
                                         "backlinks, at once after a change",
                                         "step: listing (scan)",
                                         "step: refresh, nothing changed",
                                         "step: refresh, one note changed",
                                         "step: resolver of the listing",
                                         "step: backlinks_core",
                                         "step: incoming_links_core",
                                         "step: folder_info_core(\"\")",
                                         "step: folder_info_core(hub's folder)"};
  for (const std::string& name : rows) {
    const double ms = median(times[name]);
    // The calls after a change against the searches of their own loop.
    const bool after = name.find("after a change") != std::string::npos;
    std::printf("| %s | %.1f | %.2f |\n", name.c_str(), ms, ms / (after ? median(times[o.tool + ", after a change"]) : baseline));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) o.runs = std::atoi(argv[++i]);
    else if (arg == "--search" && i + 1 < argc) o.tool = argv[++i];
    else plain.emplace_back(arg);
  }
  if (plain.size() == 2 && plain[0] == "prepare") return prepare(plain[1]);
  if (plain.size() != 3 || plain[0] != "run" || (o.tool != "rg" && o.tool != "grep")) {
    die("usage: mf_backlinks_bench prepare VAULT | run VAULT LOCAL --search rg|grep [--runs N]");
  }
  o.vault = fs::absolute(plain[1]).lexically_normal().string();
  if (!o.vault.empty() && o.vault.back() == '/') o.vault.pop_back();
  o.local = fs::absolute(plain[2]);
  return run(o);
}
