// How long the commands that look at the whole vault keep the registry lock (which every save
// needs) in a big vault, through the program's command table and dispatcher over the fake shell.
//
//   mf_lockwalks_bench VAULT LOCAL [--runs N] [--only NAME,NAME..]
//
// Opens VAULT (LOCAL is the local data folder: recovery store, index, logs; kept, so a later run
// finds the stored index), waits for the index refresh, then runs each command N times. While a
// command runs, another thread takes the registry lock every millisecond, as a save would; the
// longest it waited is the command's "hold". Everything the commands make lives in the folder
// "lockwalks-bench" of the vault, which is removed at the end. Lines "sample NAME MS" carry the
// raw timings ("NAME" the command's time, "NAME hold" the longest wait for the lock).

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/testing/command_harness.h"
#include "bench/bench_timing.h"
#include "core/log/log.h"

namespace {

using namespace mf::bench;
namespace fs = std::filesystem;

constexpr std::string_view kFolder = "lockwalks-bench";

struct Options {
  std::string vault;
  fs::path local;
  int runs = 5;
  std::set<std::string> only;
};

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      o.runs = std::atoi(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) o.only.insert(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else {
      plain.push_back(arg);
    }
  }
  if (plain.size() != 2) die("usage: mf_lockwalks_bench VAULT LOCAL [--runs N] [--only NAME,..]");
  o.vault = fs::absolute(plain[0]).lexically_normal().string();
  if (!o.vault.empty() && o.vault.back() == '/') o.vault.pop_back();
  o.local = fs::absolute(plain[1]);
  return o;
}

// Takes the registry lock every millisecond and keeps the longest wait since the last reset.
class LockProbe {
 public:
  explicit LockProbe(mf::AppState& state) : state_(state), thread_([this] { run(); }) {}
  ~LockProbe() {
    stop_ = true;
    thread_.join();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    longest_ = 0;
  }
  double longest() {
    // One more probe after the command ended, so a hold it is still in counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    std::lock_guard lock(mutex_);
    return longest_;
  }

 private:
  void run() {
    while (!stop_) {
      const auto start = Steady::now();
      { auto guard = state_.lock_registry(); }
      const double waited = ms_since(start);
      {
        std::lock_guard lock(mutex_);
        longest_ = std::max(longest_, waited);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  mf::AppState& state_;
  std::mutex mutex_;
  double longest_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Bench {
 public:
  explicit Bench(const fs::path& local) {
    fs::create_directories(local / "logs");
    mf::set_global_log(local / "logs");
    harness_ = std::make_unique<mf::testing::CommandHarness>();
    harness_->app.local_data = local;
    harness_->app.state = std::make_shared<mf::AppState>(local / "recovery", local / "index");
    harness_->app.state->start_index_refresh_thread = [this](std::function<void()> refresh) {
      refreshes_.emplace_back(std::move(refresh));
    };
  }
  ~Bench() {
    for (auto& t : refreshes_) t.join();
  }
  void wait_refresh() {
    for (auto& t : refreshes_) t.join();
    refreshes_.clear();
  }

  mf::AppState& state() { return *harness_->app.state; }

  nlohmann::ordered_json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = harness_->call(name, std::move(args));
    if (!answer) {
      // Counted and shown, so that one refusal does not end the run.
      std::printf("failed %s: %s\n", name.c_str(), answer.error().c_str());
      std::fflush(stdout);
      return nullptr;
    }
    return std::move(*answer);
  }
  nlohmann::ordered_json call_raw(const std::string& name, std::string bytes, const nlohmann::json& args) {
    std::string header;
    for (unsigned char c : args.dump()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      header += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    std::optional<mf::Answer> answer;
    harness_->dispatcher.invoke_handler(
        mf::Call{name, mf::RawBody{std::move(bytes), {{"X-Miref-Args", header}}}, "main"},
        [&](mf::Answer a) { answer = std::move(a); });
    if (!answer || !*answer) die(fmt::format("{}: {}", name, answer ? answer->error() : "no answer"));
    return std::move(**answer);
  }

 private:
  std::unique_ptr<mf::testing::CommandHarness> harness_;
  std::vector<std::thread> refreshes_;
};

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void append(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const fs::path vault(o.vault);
  const fs::path folder = vault / kFolder;
  fs::remove_all(folder);
  fs::create_directories(folder);
  write_file(folder / "source.md", "# 원본\n\n복제되는 노트.\n");

  Bench bench(o.local);
  const auto opened = Steady::now();
  if (bench.call("open_vault", {{"root", o.vault}}).is_null()) die("open_vault failed");
  sample("open_vault", ms_since(opened));
  bench.wait_refresh();
  // An index job keeps its listing for those that follow while the watch vouches for it.
  bench.call("backlinks", {{"path", fmt::format("{}/source.md", kFolder)}});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  LockProbe probe(bench.state());
  const std::string dir(kFolder);
  auto wanted = [&](std::string_view name) { return o.only.empty() || o.only.contains(std::string(name)); };
  auto measure = [&](std::string_view name, const std::function<void(int)>& prepare, const std::function<void(int)>& body) {
    if (!wanted(name)) return;
    for (int i = 0; i < o.runs; ++i) {
      prepare(i);
      // Lets the watch read what the preparation did, as the page's calls come after a while.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      probe.reset();
      const auto start = Steady::now();
      body(i);
      const double ms = ms_since(start);
      sample(name, ms);
      sample(fmt::format("{} hold", name), probe.longest());
    }
  };
  auto nothing = [](int) {};

  measure("create_document", nothing, [&](int i) {
    bench.call("create_document", {{"dir", dir}, {"name", fmt::format("new {}", i)}});
  });
  measure("create_document_with_content", nothing, [&](int i) {
    bench.call("create_document_with_content", {{"dir", dir}, {"name", fmt::format("content {}", i)}, {"text", "a\nb\n"}});
  });
  measure("duplicate_document", nothing, [&](int) {
    bench.call("duplicate_document", {{"path", fmt::format("{}/source.md", kFolder)}});
  });
  measure("copy_in", nothing, [&](int i) {
    bench.call_raw("copy_in", "# 끌어다 놓은 노트\n", {{"dir", dir}, {"name", fmt::format("drop {}.md", i)}});
  });
  // Each run renames the same note; the one before it is undone first.
  auto unrename = [&](int) {
    if (fs::exists(folder / "renamed.md")) fs::rename(folder / "renamed.md", folder / "source.md");
  };
  for (std::string command : {"rename_document", "rename_document_with_links"}) {
    measure(command, unrename, [&](int) {
      bench.call(command, {{"from", fmt::format("{}/source.md", kFolder)}, {"toDir", dir}, {"name", "renamed"}});
    });
    unrename(0);
  }
  measure(
      "favorites (first after a listing)", [&](int) { bench.call("list_files"); },
      [&](int) { bench.call("favorites"); });
  measure(
      "follow_moved_document",
      [&](int i) {
        write_file(folder / fmt::format("follow {}.md", i), fmt::format("옮겨질 노트 {}\n", i));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        bench.call("open_document", {{"path", fmt::format("{}/follow {}.md", kFolder, i)}});
        fs::rename(folder / fmt::format("follow {}.md", i), folder / fmt::format("followed {}.md", i));
      },
      [&](int) {
        if (bench.call("follow_moved_document").is_null()) die("follow_moved_document did not find the note");
      });
  // An index job asked at once after another program changed a note.
  const std::string hub = fmt::format("{}/source.md", kFolder);
  measure("backlinks (at once after a change)", nothing, [&](int i) {
    append(folder / "source.md", fmt::format("한 줄 더 {}\n", i));
    bench.call("backlinks", {{"path", hub}});
  });

  bench.call("close_vault");
  fs::remove_all(folder);
  return 0;
}
