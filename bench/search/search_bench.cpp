// Times full-text search in-process: the program's command table and dispatcher over the fake
// shell, search_notes called as the page calls it (its index refresh included, the answer
// serialised as the shell sends it), interleaved with ripgrep over the same folder
// (rg -l -F -i, output to /dev/null).
//
//   mf_search_bench VAULT LOCAL [--rounds N] [--walk-rounds N] [--store]
//   mf_search_bench VAULT LOCAL --repeat QUERY [--rounds N]
//       the store's search of QUERY alone, N times: a steady loop to run under a profiler.
//
// LOCAL is the local data folder (index, logs); it is kept, so a second run finds the index the
// first one stored. The vault is opened, its index refreshed, and the folder watch left to
// settle; then, for each round and each query: ripgrep, then search_notes. With --walk-rounds,
// the same queries once more with the watch stopped, so that every search walks the vault and
// refreshes the index first (the road without the watch's word). With --store, the index
// store's own search of the same terms (no refresh, no answer JSON), and the one statement that
// reads and ranks every matching row (the store's search before it kept its rows in memory).
//
// Lines "sample LABEL WHAT MS" carry raw timings for run.sh; "hits LABEL N" the answer's size.

#include <fcntl.h>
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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/testing/command_harness.h"
#include "core/index/search.h"
#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/log/log.h"

#include "bench/bench_timing.h"

extern char** environ;

namespace {

using namespace mf::bench;
namespace fs = std::filesystem;

void sample(std::string_view label, std::string_view what, double ms) {
  std::printf("sample %.*s %.*s %.3f\n", static_cast<int>(label.size()), label.data(), static_cast<int>(what.size()),
              what.data(), ms);
  std::fflush(stdout);
}

struct Query {
  std::string label;
  std::string query;    // as the page sends it
  std::string pattern;  // what ripgrep looks for
};

// The queries of the benchmark; the rare one is a note name that a handful of notes link to.
const std::vector<Query> kQueries = {
    {"phrase-ko", "\"프로젝트 검토\"", "프로젝트 검토"},
    {"word-ko-4", "아이디어", "아이디어"},
    {"word-en", "meeting", "meeting"},
    {"rare", "\"list 방법 70044\"", "list 방법 70044"},
    {"hub", "\"theory 18460\"", "theory 18460"},
    {"common", "note", "note"},
    {"syllable-1", "서", "서"},
    {"syllables-2", "회의", "회의"},
    {"syllables-2-rare", "뷁뷁", "뷁뷁"},
};

double ripgrep_ms(const std::string& pattern, const std::string& vault) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string rg = "rg", list = "-l", fixed = "-F", nocase = "-i", text = pattern, folder = vault;
  char* argv[] = {rg.data(), list.data(), fixed.data(), nocase.data(), text.data(), folder.data(), nullptr};
  const auto start = Steady::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ) != 0) die("cannot run rg");
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  // 1: nothing found, which is an answer too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) die("rg failed");
  return ms;
}

struct Options {
  std::string vault;
  fs::path local;
  int rounds = 5;
  int walk_rounds = 0;
  bool store = false;
  std::optional<std::string> repeat;
};

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      o.rounds = std::atoi(argv[++i]);
    } else if (arg == "--walk-rounds" && i + 1 < argc) {
      o.walk_rounds = std::atoi(argv[++i]);
    } else if (arg == "--store") {
      o.store = true;
    } else if (arg == "--repeat" && i + 1 < argc) {
      o.repeat = argv[++i];
    } else {
      plain.emplace_back(arg);
    }
  }
  if (plain.size() != 2) die("usage: mf_search_bench VAULT LOCAL [--rounds N] [--walk-rounds N] [--store]");
  o.vault = fs::absolute(plain[0]).lexically_normal().string();
  if (o.vault.ends_with('/')) o.vault.pop_back();
  o.local = fs::absolute(plain[1]);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  fs::create_directories(o.local / "logs");
  mf::set_global_log(o.local / "logs");

  auto harness = std::make_unique<mf::testing::CommandHarness>();
  harness->app.local_data = o.local;
  harness->app.state = std::make_shared<mf::AppState>(o.local / "recovery", o.local / "index");
  std::vector<std::function<void()>> refreshes;
  harness->app.state->start_index_refresh_thread = [&](std::function<void()> refresh) {
    refreshes.push_back(std::move(refresh));
  };
  harness->app.state->set_index_runner(harness->runner);
  auto call = [&](const std::string& name, nlohmann::json args) {
    auto answer = harness->call(name, std::move(args));
    if (!answer) die(name + ": " + answer.error());
    return answer->dump();
  };

  auto start = Steady::now();
  call("open_vault", {{"root", o.vault}});
  std::printf("open_vault %.0f ms\n", ms_since(start));
  start = Steady::now();
  for (auto& refresh : refreshes) refresh();
  std::printf("index refresh after open %.0f ms\n", ms_since(start));
  std::fflush(stdout);

  // The watch has read what the opening walk may have stirred up.
  auto settled = [&] {
    for (int i = 0; i < 2000; ++i) {
      auto cursor = harness->app.state->watch_cursor(o.vault);
      if (cursor && cursor->complete) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  if (!settled()) die("the folder watch does not settle");

  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS") || line.starts_with("RssAnon") || line.starts_with("RssFile") || line.starts_with("VmHWM")) {
        std::printf("%s\n", line.c_str());
      }
    }
  }
  if (o.repeat) {
    const auto terms = mf::parse_search_query(*o.repeat);
    auto index = harness->app.state->current_index().value();
    for (int round = 0; round < o.rounds; ++round) {
      const auto begin = Steady::now();
      std::size_t found = 0;
      (void)index->state.with([&](mf::IndexState& state) {
        auto hits = state.store->search(terms, 50);
        if (!hits) die(hits.error());
        found = hits->size();
      });
      std::printf("repeat %zu hits %.1f ms\n", found, ms_since(begin));
    }
    return 0;
  }

  auto search = [&](const Query& q) {
    const auto begin = Steady::now();
    const std::string answer = call("search_notes", {{"query", q.query}, {"scoped", false}});
    const double ms = ms_since(begin);
    return std::pair{ms, answer};
  };

  // Once before the rounds: the first search after opening, and the answer sizes.
  for (const Query& q : kQueries) {
    auto [ms, answer] = search(q);
    sample(q.label, "first", ms);
    std::printf("hits %s %zu\n", q.label.c_str(), nlohmann::json::parse(answer).size());
  }
  for (int round = 0; round < o.rounds; ++round) {
    for (const Query& q : kQueries) {
      sample(q.label, "rg", ripgrep_ms(q.pattern, o.vault));
      sample(q.label, "search_notes", search(q).first);
    }
  }

  if (o.store) {
    auto index = harness->app.state->current_index().value();
    for (int round = 0; round < o.rounds; ++round) {
      for (const Query& q : kQueries) {
        const auto terms = mf::parse_search_query(q.query);
        const auto begin = Steady::now();
        (void)index->state.with([&](mf::IndexState& state) {
          if (!state.store) die("no store");
          auto hits = state.store->search(terms, 50);
          if (!hits) die(hits.error());
        });
        sample(q.label, "store", ms_since(begin));
        // The same terms through the one statement every row is read and ranked by.
        const auto statement_begin = Steady::now();
        (void)index->state.with([&](mf::IndexState& state) {
          auto* sqlite = dynamic_cast<mf::SqliteIndex*>(state.store.get());
          if (!sqlite) die("not the SQLite store");
          auto hits = sqlite->search_by_statement(terms, 50);
          if (!hits) die(hits.error());
        });
        sample(q.label, "statement", ms_since(statement_begin));
      }
    }
  }

  if (o.walk_rounds > 0) {
    if (!harness->app.state->replace_watcher(std::nullopt)) die("cannot stop the watch");
    for (int round = 0; round < o.walk_rounds; ++round) {
      for (const Query& q : kQueries) {
        sample(q.label, "rg", ripgrep_ms(q.pattern, o.vault));
        sample(q.label, "search_notes_walk", search(q).first);
      }
    }
  }
  return 0;
}
