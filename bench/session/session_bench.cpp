// Times the vault window's commands in-process: the program's command table and dispatcher over
// the fake shell, as the page calls them (answers serialised as the shell sends them).
//
//   mf_session_bench listing VAULT LOCAL [--runs N]
//       open_vault (first with a new index, then with the stored one), list_files and a stat
//       walk of the same tree (find -printf '%s %T@\n'), then the steps of open_vault one by one.
//   mf_session_bench save VAULT LOCAL --baseline DIR [--sizes B,B..] [--records K,K..] [--runs N]
//                    [--pause-ms MS] [--load-after-ms MS]
//       for each K (ascending; the vault's recovery folder is filled with records of other notes
//       up to K), for each size B: explicit saves (each keeps a recovery point) of a note of about
//       B bytes, interleaved one for one with saves of the bare durable steps (save_baseline.h)
//       in DIR, which must lie on the same file system, each after a pause (default 20 ms) and
//       timed to its answer ("save_") and until the store's work left for later is done
//       ("settled_"). Also the first load of a note with K records in the store (it waits for
//       the read of the vault's recovery folder that opening started), MS after opening.
//   mf_session_bench trace VAULT LOCAL --note PATH [--size BYTES] [--records K]
//       one explicit save of PATH through the core, every file primitive timed.
//   mf_session_bench memory VAULT LOCAL
//       the first open_vault of a fresh process, then peak and current resident memory with the
//       vault open and its index refreshed.
//   mf_session_bench open VAULT LOCAL
//       the first open_vault of a fresh process, up to its answer's JSON text; the process ends
//       without waiting for the index refresh that it started.
//   mf_session_bench bignote VAULT LOCAL --note PATH [--runs N]
//       a large note as the page handles it: open_document, then N rounds of an autosave of
//       the text with a few characters typed in its middle, each from the JSON body the page
//       sends (the body's parse, the command, the answer's text timed apart), a check_external
//       of the same text before every second save. For profiling (perf) the core's side of a
//       100 MB note.
//   mf_session_bench repeat VAULT LOCAL --command list_files|open_vault [--runs N]
//       the vault open and indexed, then the command alone N times (open_vault after a
//       close_vault each time): a steady loop to run under a profiler.
//
// LOCAL is the local data folder (recovery store, index, logs); it is kept, so a second run
// finds the index the first one stored. Lines "sample NAME MS" carry raw timings for run.sh.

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
#include <future>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "apps/desktop/app_state.h"
#include "apps/desktop/args.h"
#include "core/base/json.h"
#include "apps/desktop/testing/command_harness.h"
#include "bench/bench_timing.h"
#include "core/base/clock.h"
#include "core/favorites/favorites.h"
#include "core/markdown/wikilink.h"
#include "core/workspace/conflict_copies.h"
#include "core/workspace/identity.h"
#include "core/workspace/scan.h"
#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/log/log.h"
#include "core/platform/fs.h"
#include "core/platform/recycle_bin.h"
#include "core/save/document.h"
#include "core/save/save.h"
#include "core/session/listing.h"
#include "core/session/session.h"
#include "core/storage/recovery.h"
#include "core/vault/path.h"
#include "core/workspace/storage.h"
#include "core/workspace/vault_watcher.h"

#include "bench/session/save_baseline.h"

extern char** environ;

namespace {

using namespace mf::bench;
namespace fs = std::filesystem;

template <class F>
double timed_ms(F&& body) {
  const auto start = Steady::now();
  body();
  return ms_since(start);
}

// A field of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

void stat_walk(const std::string& vault) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string find = "find", folder = vault, format = "-printf", pattern = "%s %T@\n";
  char* argv[] = {find.data(), folder.data(), format.data(), pattern.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) die("cannot run find");
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
}

// Every file primitive forwarded and timed; with `sync` off the flushes do nothing (to fill a
// store quickly).
class TimingFs final : public mf::Fs {
 public:
  struct Entry {
    std::string op;
    std::string path;
    std::size_t bytes = 0;
    double ms = 0;
  };

  explicit TimingFs(mf::Fs& inner) : inner_(inner) {}

  bool sync = true;
  bool tracing = false;
  std::vector<Entry> trace;

  mf::FsResult<int> create_exclusive(const std::string& path, std::uint32_t mode) override {
    auto fd = timed("create_exclusive", path, 0, [&] { return inner_.create_exclusive(path, mode); });
    if (fd) remember(*fd, path);
    return fd;
  }
  mf::FsResult<int> open_read(const std::string& path, mf::Follow follow) override {
    auto fd = timed("open_read", path, 0, [&] { return inner_.open_read(path, follow); });
    if (fd) remember(*fd, path);
    return fd;
  }
  mf::FsStatus write_all(int fd, std::string_view bytes) override {
    return timed("write_all", path_of(fd), bytes.size(), [&] { return inner_.write_all(fd, bytes); });
  }
  mf::FsStatus fsync(int fd) override {
    if (!sync) return {};
    return timed("fsync", path_of(fd), 0, [&] { return inner_.fsync(fd); });
  }
  mf::FsStatus fchmod(int fd, std::uint32_t mode) override {
    return timed("fchmod", path_of(fd), 0, [&] { return inner_.fchmod(fd, mode); });
  }
  mf::FsResult<mf::FsStat> fstat(int fd) override {
    return timed("fstat", path_of(fd), 0, [&] { return inner_.fstat(fd); });
  }
  mf::FsStatus close(int fd) override {
    const std::string path = path_of(fd);
    {
      std::lock_guard lock(mutex_);
      open_.erase(fd);
    }
    return timed("close", path, 0, [&] { return inner_.close(fd); });
  }
  mf::FsStatus fsync_dir(const std::string& path) override {
    if (!sync) return {};
    return timed("fsync_dir", path, 0, [&] { return inner_.fsync_dir(path); });
  }
  mf::FsResult<std::string> read_file(const std::string& path) override {
    return timed("read_file", path, 0, [&] { return inner_.read_file(path); });
  }
  mf::FsResult<mf::FsStat> stat(const std::string& path) override {
    return timed("stat", path, 0, [&] { return inner_.stat(path); });
  }
  mf::FsResult<mf::FsStat> lstat(const std::string& path) override {
    return timed("lstat", path, 0, [&] { return inner_.lstat(path); });
  }
  mf::FsResult<std::vector<std::string>> read_dir(const std::string& path) override {
    return timed("read_dir", path, 0, [&] { return inner_.read_dir(path); });
  }
  mf::FsStatus mkdir(const std::string& path, std::uint32_t mode) override {
    return timed("mkdir", path, 0, [&] { return inner_.mkdir(path, mode); });
  }
  mf::FsStatus rename_noreplace(const std::string& from, const std::string& to) override {
    return timed("rename_noreplace", from, 0, [&] { return inner_.rename_noreplace(from, to); });
  }
  mf::FsStatus rename_exchange(const std::string& a, const std::string& b) override {
    return timed("rename_exchange", a, 0, [&] { return inner_.rename_exchange(a, b); });
  }
  mf::FsStatus rename(const std::string& from, const std::string& to) override {
    return timed("rename", from, 0, [&] { return inner_.rename(from, to); });
  }
  mf::FsStatus link(const std::string& from, const std::string& to) override {
    return timed("link", from, 0, [&] { return inner_.link(from, to); });
  }
  mf::FsStatus unlink(const std::string& path) override {
    return timed("unlink", path, 0, [&] { return inner_.unlink(path); });
  }
  mf::FsStatus rmdir(const std::string& path) override {
    return timed("rmdir", path, 0, [&] { return inner_.rmdir(path); });
  }
  mf::FsStatus resolve_beneath(const std::string& root, const std::string& relative) override {
    return timed("resolve_beneath", root + "/" + relative, 0, [&] { return inner_.resolve_beneath(root, relative); });
  }
  mf::FsResult<std::string> current_dir() override { return inner_.current_dir(); }

 private:
  template <class F>
  auto timed(const char* op, const std::string& path, std::size_t bytes, F&& call) -> decltype(call()) {
    if (!tracing) return call();
    const auto start = Steady::now();
    auto result = call();
    const double ms = ms_since(start);
    std::lock_guard lock(mutex_);
    trace.push_back({op, path, bytes, ms});
    return result;
  }
  void remember(int fd, const std::string& path) {
    std::lock_guard lock(mutex_);
    open_[fd] = path;
  }
  std::string path_of(int fd) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(fd);
    return found == open_.end() ? std::string("?") : found->second;
  }

  mf::Fs& inner_;
  std::mutex mutex_;
  std::unordered_map<int, std::string> open_;
};

// A note of about `size` bytes; versions differ in their last line only.
std::string note_text(std::size_t size, int version) {
  std::string text;
  while (text.size() + 64 < size) text += "가나다라 마바사 아자차카 타파하 the quick brown fox 0123456789\n";
  text += fmt::format("version {}\n", version);
  return text;
}

struct Options {
  std::string mode;
  std::string vault;
  fs::path local;
  std::string note;
  std::string command;
  std::size_t size = 0;  // write the note with about this many bytes first
  int runs = 5;
  int pause_ms = 20;  // before each timed save: what the one before left running is done
  int load_after_ms = 0;  // between opening the vault and the first load of a note
  int records = 0;
  std::vector<std::size_t> sizes{10240, 1048576};
  std::vector<int> record_counts{0};
  fs::path baseline;
};

std::vector<std::size_t> parse_list(std::string_view text) {
  std::vector<std::size_t> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    out.push_back(std::strtoull(std::string(text.substr(0, comma)).c_str(), nullptr, 10));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return out;
}

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) o.runs = std::atoi(argv[++i]);
    else if (arg == "--records" && i + 1 < argc) {
      const auto counts = parse_list(argv[++i]);
      o.record_counts.assign(counts.begin(), counts.end());
      o.records = o.record_counts.empty() ? 0 : o.record_counts.back();
    }
    else if (arg == "--sizes" && i + 1 < argc) o.sizes = parse_list(argv[++i]);
    else if (arg == "--pause-ms" && i + 1 < argc) o.pause_ms = std::atoi(argv[++i]);
    else if (arg == "--load-after-ms" && i + 1 < argc) o.load_after_ms = std::atoi(argv[++i]);
    else if (arg == "--baseline" && i + 1 < argc) o.baseline = fs::absolute(argv[++i]);
    else if (arg == "--note" && i + 1 < argc) o.note = argv[++i];
    else if (arg == "--command" && i + 1 < argc) o.command = argv[++i];
    else if (arg == "--size" && i + 1 < argc) o.size = std::strtoull(argv[++i], nullptr, 10);
    else plain.emplace_back(arg);
  }
  if (plain.size() != 3) die("usage: mf_session_bench listing|save|trace|memory|repeat|open VAULT LOCAL [options]");
  o.mode = plain[0];
  o.vault = fs::absolute(plain[1]).lexically_normal().string();
  if (!o.vault.empty() && o.vault.back() == '/') o.vault.pop_back();
  o.local = fs::absolute(plain[2]);
  return o;
}

// The program's commands over the fake shell, with the local data folder `local` and the index
// refresh that open_vault starts on a thread this bench can wait for.
class Bench {
 public:
  explicit Bench(const fs::path& local) {
    fs::create_directories(local / "logs");
    mf::set_global_log(local / "logs");
    harness_ = std::make_unique<mf::testing::CommandHarness>();
    harness_->app.local_data = local;
    harness_->app.state = std::make_shared<mf::AppState>(local / "recovery", local / "index");
    harness_->app.state->start_index_refresh_thread = [this](std::function<void()> refresh) {
      std::lock_guard lock(mutex_);
      refreshes_.emplace_back([this, refresh = std::move(refresh)] {
        const double ms = timed_ms(refresh);
        std::lock_guard inner(mutex_);
        refresh_ms_.push_back(ms);
      });
    };
  }
  ~Bench() { wait_refresh(); }

  // A call from the JSON body the page sends: its parse, the command and the answer's text.
  struct BodyTimes {
    double parse = 0, command = 0, answer = 0;
    nlohmann::ordered_json result;
  };
  BodyTimes call_body(const std::string& name, std::string body) {
    BodyTimes t;
    std::optional<mf::CallArgs> args;
    t.parse = timed_ms([&] {
      auto parsed = mf::call_args_from_request("application/json", std::move(body), {});
      if (!parsed) die(fmt::format("{}: {}", name, parsed.error()));
      args.emplace(std::move(*parsed));
    });
    mf::Answer answer;
    t.command = timed_ms([&] {
      std::promise<mf::Answer> promise;
      auto future = promise.get_future();
      if (!harness_->dispatcher.invoke_handler(mf::Call{name, std::move(*args), "main"},
                                               [&](mf::Answer a) { promise.set_value(std::move(a)); }))
        die(name);
      answer = future.get();
    });
    if (!answer) die(fmt::format("{}: {}", name, answer.error()));
    t.answer = timed_ms([&] { (void)mf::json_compact_text(*answer); });
    t.result = std::move(*answer);
    return t;
  }

  nlohmann::ordered_json call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = harness_->call(name, std::move(args));
    if (!answer) die(fmt::format("{}: {}", name, answer.error()));
    return std::move(*answer);
  }

  // The call as the page receives it: the answer serialised by the shell.
  double timed_call(const std::string& name, nlohmann::json args, std::size_t* bytes = nullptr) {
    std::string text;
    const double ms = timed_ms([&] { text = call(name, std::move(args)).dump(); });
    if (bytes) *bytes = text.size();
    return ms;
  }

  // Waits for every refresh started so far; answers how long the last one took.
  double wait_refresh() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(refreshes_);
    }
    for (auto& t : threads) t.join();
    std::lock_guard lock(mutex_);
    return refresh_ms_.empty() ? 0 : refresh_ms_.back();
  }

 private:
  std::unique_ptr<mf::testing::CommandHarness> harness_;
  std::mutex mutex_;
  std::vector<std::thread> refreshes_;
  std::vector<double> refresh_ms_;
};

std::size_t count_notes(const nlohmann::ordered_json& listing) { return listing.at("files").size(); }

int run_listing(const Options& o) {
  fs::remove_all(o.local / "index");
  Bench bench(o.local);
  const nlohmann::json root = {{"root", o.vault}};

  // A first walk warms the page cache for both sides.
  stat_walk(o.vault);
  std::vector<double> walks;
  for (int i = 0; i < o.runs; ++i) walks.push_back(timed_ms([&] { stat_walk(o.vault); }));
  for (double ms : walks) sample("stat_walk", ms);

  std::size_t bytes = 0;
  const double cold = bench.timed_call("open_vault", root, &bytes);
  sample("open_vault_new_index", cold);
  const double refresh = bench.wait_refresh();
  sample("refresh_new_index", refresh);
  const std::size_t notes = count_notes(bench.call("list_files"));

  // As at start-up: no vault open before each open_vault.
  std::vector<double> opens, lists, refreshes, closes;
  for (int i = 0; i < o.runs; ++i) {
    closes.push_back(bench.timed_call("close_vault", nlohmann::json::object()));
    opens.push_back(bench.timed_call("open_vault", root));
    refreshes.push_back(bench.wait_refresh());
    lists.push_back(bench.timed_call("list_files", nlohmann::json::object()));
  }
  for (double ms : opens) sample("open_vault", ms);
  for (double ms : refreshes) sample("refresh_unchanged", ms);
  for (double ms : lists) sample("list_files", ms);
  for (double ms : closes) sample("close_vault", ms);
  bench.call("close_vault");

  // open_vault's and list_vault's steps one by one, with the stored index.
  std::map<std::string, std::vector<double>> steps;
  for (int i = 0; i < o.runs; ++i) {
    std::optional<mf::VaultStorage> storage;
    std::optional<mf::RecoveryStore> store;
    steps["a check_vault_folder, open_recovery_store"].push_back(timed_ms([&] {
      storage.emplace(*mf::check_vault_folder(o.vault));
      store.emplace(*mf::open_recovery_store((o.local / "recovery").string()));
    }));
    std::optional<mf::OpenedVaultSession> opened;
    steps["b open_vault_session (walk + temp sweep)"].push_back(timed_ms([&] {
      opened.emplace(mf::open_vault_session(*storage, *store, mf::system_clock().now(), o.vault));
    }));
    std::optional<mf::VaultScan> scan;
    steps["c scan_vault alone"].push_back(timed_ms([&] { scan.emplace(*mf::scan_vault(*storage)); }));
    std::optional<mf::FavoriteInputs> inputs;
    steps["d  favorites (inputs + current)"].push_back(timed_ms([&] {
      inputs.emplace(mf::collect_favorite_inputs(*storage, *scan));
      (void)mf::current_favorites(*inputs);
    }));
    std::vector<std::string> devices;
    steps["e  device records"].push_back(timed_ms([&] { devices = mf::list_device_records(*storage); }));
    steps["f  conflict copies"].push_back(timed_ms([&] {
      std::vector<std::string> paths;
      for (const auto& note : scan->notes) paths.push_back(note.path.str());
      for (const auto& image : scan->images) paths.push_back(image.str());
      for (const auto& attachment : scan->attachments) paths.push_back(attachment.str());
      (void)mf::find_conflict_copies(paths, devices);
    }));
    steps["g  image name keys"].push_back(timed_ms([&] { (void)mf::group_paths_by_name_key(scan->images); }));
    std::optional<mf::VaultListing> listing;
    steps["h list_vault (kept scan: d to g + entries)"].push_back(
        timed_ms([&] { listing.emplace(*mf::list_vault(opened->session, opened->report)); }));
    std::optional<nlohmann::ordered_json> json;
    steps["i listing to JSON"].push_back(timed_ms([&] { json.emplace(mf::vault_listing_to_json(*listing)); }));
    steps["j JSON to text"].push_back(timed_ms([&] { (void)json->dump(); }));
    std::optional<mf::IndexState> index;
    steps["k open index + load_index_state"].push_back(timed_ms([&] {
      auto db = mf::open_index_database(o.local / "index", o.vault);
      if (!db) die("index");
      index.emplace(mf::load_index_state(std::move(*db)));
    }));
    std::optional<mf::VaultWatcher> watcher;
    steps["l start_vault_watcher"].push_back(timed_ms([&] {
      auto started = mf::start_vault_watcher(*storage, [](std::string_view, const nlohmann::json&) {});
      if (!started) die(started.error());
      watcher.emplace(std::move(*started));
    }));
    steps["m stop the watcher"].push_back(timed_ms([&] { watcher.reset(); }));
    steps["n drop the index"].push_back(timed_ms([&] { index.reset(); }));
    steps["o drop the session"].push_back(timed_ms([&] { opened.reset(); }));
  }

  const double walk = median(walks);
  std::printf("\n%zu notes; listing JSON %.1f MB\n", notes, static_cast<double>(bytes) / 1e6);
  std::printf("| %-44s | %9s | %9s |\n", "step (medians)", "ms", "x walk");
  std::printf("|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str());
  auto row = [&](std::string_view what, double ms) {
    std::printf("| %-44.*s | %9.1f | %9.2f |\n", static_cast<int>(what.size()), what.data(), ms, ms / walk);
  };
  row("stat walk (find -printf)", walk);
  row("open_vault, new index", cold);
  row("open_vault, stored index", median(opens));
  row("list_files", median(lists));
  row("close_vault", median(closes));
  row("index refresh after open (new index)", refresh);
  row("index refresh after open (stored index)", median(refreshes));
  for (const auto& [step, times] : steps) row("  " + step, median(times));
  return 0;
}

struct SaveSetup {
  mf::VaultPath note;
  std::string base;
};

// Adds records of other notes to the vault's recovery folder, without flushing, until it holds
// `records` (of which `held` are there already).
void fill_store(const Options& o, const std::string& key, int held, int records) {
  if (records <= held) return;
  TimingFs quick(mf::default_fs());
  quick.sync = false;
  auto store = mf::open_recovery_store((o.local / "recovery").string(), quick);
  if (!store) die("recovery store");
  const std::string body = note_text(1000, 0);
  for (int i = held; i < records; ++i) {
    auto doc = mf::parse_vault_path(fmt::format("다른 노트/노트 {}.md", i % 5000));
    if (!mf::save_recovery_record(*store, key, *doc, mf::RecoveryKind::RecoveryPoint, body))
      die("filling the store");
  }
}

// Each run starts without the vault identity the previous run's first save wrote, so the vault
// key is the root text and the filled records are the vault's own.
void forget_vault_identity(const Options& o) { fs::remove_all(fs::path(o.vault) / ".mirefolio"); }

void write_note(const Options& o, const std::string& note, std::size_t size) {
  const fs::path file = fs::path(o.vault) / note;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << note_text(size, 0);
}

std::string size_name(std::size_t size) { return size >= 1000000 ? "1mb" : fmt::format("{}kb", size / 1024); }

int run_save(const Options& o) {
  if (o.baseline.empty()) die("save: --baseline DIR (on the vault's file system)");
  fs::remove_all(o.local / "recovery");
  int held = 0;
  std::vector<int> counts = o.record_counts;
  std::sort(counts.begin(), counts.end());
  for (int records : counts) {
    forget_vault_identity(o);
    fill_store(o, o.vault, held, records);
    held = std::max(held, records);
    Bench bench(o.local);
    bench.call("open_vault", {{"root", o.vault}});
    bench.wait_refresh();
    // The index every store of the recovery root shares (held by the session from now on).
    auto store_index = mf::RecordIndex::for_root((o.local / "recovery").string());
    auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(o.pause_ms)); };
    for (std::size_t size : o.sizes) {
      const std::string note = fmt::format("벤치/노트 {}.md", size);
      write_note(o, note, size);
      // The first load of a note reads the vault's recovery folder (its records are then held).
      const std::string tag = fmt::format("{}_store{}", size_name(size), records);
      nlohmann::ordered_json doc;
      std::this_thread::sleep_for(std::chrono::milliseconds(o.load_after_ms));
      sample("load_" + tag, timed_ms([&] { doc = bench.call("open_document", {{"path", note}}); }));
      const std::string base = doc.at("text").get<std::string>();
      // The first save of a session also writes the vault's identity and device record.
      bench.call("save", {{"text", base + "warm-up\n"}, {"explicit", true}});
      bench::BareSave bare(o.baseline, size);
      (void)bare.save();
      for (int i = 1; i <= o.runs; ++i) {
        const std::string text = base + fmt::format("edit {}\n", i);
        auto ours = [&] {
          pause();
          nlohmann::ordered_json outcome;
          double answered = 0;
          // Also timed: until the store's work left for after the answer is done.
          const double settled = timed_ms([&] {
            answered = timed_ms([&] { outcome = bench.call("save", {{"text", text}, {"explicit", true}}); });
            if (store_index) store_index->wait_for_work();
          });
          if (outcome.at("kind") != "saved" || outcome.at("point") != true) die("save: " + outcome.dump());
          sample("save_" + tag, answered);
          sample("settled_" + tag, settled);
        };
        // One for one, each first in turn, so both see the same disk.
        if (i % 2) ours();
        pause();
        sample("baseline_" + tag, bare.save());
        if (i % 2 == 0) ours();
      }
    }
  }
  return 0;
}

// Which part of the program a primitive worked for, from its path.
std::string area_of(const std::string& path, const Options& o) {
  const std::string recovery = (o.local / "recovery").string();
  if (path.starts_with(recovery)) {
    if (path.ends_with(".json.tmp")) return "recovery: metadata temp";
    if (path.ends_with(".json")) return "recovery: metadata";
    if (path.ends_with(".bin")) return "recovery: body";
    return "recovery: folder";
  }
  if (path.find("/.mirefolio") != std::string::npos) return "vault: .mirefolio";
  if (path.ends_with(".mirefolio-tmp")) return "vault: temp sibling";
  if (path.ends_with(".md")) return "vault: note";
  return "vault: folder";
}

int run_trace(const Options& o) {
  forget_vault_identity(o);
  if (o.size > 0) write_note(o, o.note, o.size);
  fs::remove_all(o.local / "recovery");
  fill_store(o, o.vault, 0, o.records);
  fs::create_directories(o.local / "logs");
  mf::set_global_log(o.local / "logs");
  TimingFs timing(mf::default_fs());
  auto storage = mf::check_vault_folder(o.vault, timing, mf::default_recycle_bin());
  if (!storage) die("vault");
  auto store = mf::open_recovery_store((o.local / "recovery").string(), timing);
  if (!store) die("recovery store");
  auto opened = mf::open_vault_session(*storage, *store, mf::system_clock().now(), o.vault);
  mf::WindowSession& session = opened.session;
  auto path = mf::parse_vault_path(o.note);
  auto doc = mf::load_document(session, *path);
  if (!doc) die("open");
  const std::string base = doc->text;
  (void)mf::save_document(session, base + "warm-up\n", true);

  // Medians over the runs, then one save traced.
  std::vector<double> plain;
  for (int i = 1; i <= o.runs; ++i) {
    plain.push_back(timed_ms([&] { (void)mf::save_document(session, base + fmt::format("edit {}\n", i), true); }));
  }
  timing.tracing = true;
  const double total = timed_ms([&] { (void)mf::save_document(session, base + "traced\n", true); });
  timing.tracing = false;

  std::printf("save_document of %zu bytes, median of %d: %.2f ms; traced save: %.2f ms\n\n", base.size(), o.runs,
              median(plain), total);
  std::printf("| %-4s | %-18s | %-26s | %9s | %8s |\n", "#", "primitive", "on", "bytes", "ms");
  std::printf("|------|--------------------|----------------------------|-----------|----------|\n");
  std::map<std::string, std::pair<int, double>> by_op, by_area;
  double in_fs = 0;
  int n = 0;
  for (const auto& e : timing.trace) {
    const std::string area = area_of(e.path, o);
    std::printf("| %4d | %-18s | %-26s | %9zu | %8.3f |\n", ++n, e.op.c_str(), area.c_str(), e.bytes, e.ms);
    by_op[e.op].first++;
    by_op[e.op].second += e.ms;
    by_area[area].first++;
    by_area[area].second += e.ms;
    in_fs += e.ms;
  }
  std::printf("\n| %-26s | %5s | %9s |\n|----------------------------|-------|-----------|\n", "primitive", "calls", "ms");
  for (const auto& [op, v] : by_op) std::printf("| %-26s | %5d | %9.3f |\n", op.c_str(), v.first, v.second);
  std::printf("\n| %-26s | %5s | %9s |\n|----------------------------|-------|-----------|\n", "on", "calls", "ms");
  for (const auto& [area, v] : by_area) std::printf("| %-26s | %5d | %9.3f |\n", area.c_str(), v.first, v.second);
  std::printf("\nin file primitives %.2f ms, outside them (digests, encoding, JSON) %.2f ms\n", in_fs,
              total - in_fs);
  return 0;
}

int run_memory(const Options& o) {
  const double before = status_mib("VmRSS:");
  Bench bench(o.local);
  const double ready = status_mib("VmRSS:");
  const auto start = Steady::now();
  bench.call("open_vault", {{"root", o.vault}});
  const double opened_ms = ms_since(start);
  const double refresh_ms = bench.wait_refresh();
  const auto listing = bench.call("list_files").dump();
  std::printf("open_vault %.0f ms, index refresh %.0f ms, listing %.1f MB\n", opened_ms, refresh_ms,
              static_cast<double>(listing.size()) / 1e6);
  std::printf("resident at start %.1f MiB, with the harness %.1f MiB\n", before, ready);
  std::printf("vault open and indexed: peak (VmHWM) %.1f MiB, now (VmRSS) %.1f MiB\n", status_mib("VmHWM:"),
              status_mib("VmRSS:"));
  std::printf("sample open_vault_fresh_process %.3f\n", opened_ms);
  std::printf("sample memory_peak_mib %.1f\nsample memory_rss_mib %.1f\n", status_mib("VmHWM:"),
              status_mib("VmRSS:"));
  return 0;
}

int run_open(const Options& o) {
  Bench bench(o.local);
  std::printf("sample open_vault_fresh_process %.3f\n", bench.timed_call("open_vault", {{"root", o.vault}}));
  std::fflush(stdout);
  _exit(0);  // the refresh it started is not waited for
}

int run_repeat(const Options& o) {
  if (o.command != "list_files" && o.command != "open_vault") die("--command list_files|open_vault");
  Bench bench(o.local);
  const nlohmann::json root = {{"root", o.vault}};
  bench.call("open_vault", root);
  bench.wait_refresh();
  for (int i = 0; i < o.runs; ++i) {
    if (o.command == "open_vault") {
      bench.call("close_vault");
      sample("open_vault", bench.timed_call("open_vault", root));
      bench.wait_refresh();
    } else {
      sample("list_files", bench.timed_call("list_files", nlohmann::json::object()));
    }
  }
  return 0;
}

}  // namespace

int run_bignote(const Options& o) {
  if (o.note.empty()) die("bignote: --note PATH");
  forget_vault_identity(o);
  fs::remove_all(o.local / "recovery");
  Bench bench(o.local);
  bench.call("open_vault", {{"root", o.vault}});
  bench.wait_refresh();
  auto opened = bench.call_body("open_document", nlohmann::json({{"path", o.note}}).dump());
  std::printf("open_document: parse %.1f ms, command %.1f ms, answer text %.1f ms\n", opened.parse, opened.command,
              opened.answer);
  sample("open_document_command", opened.command);
  sample("open_document_answer", opened.answer);
  std::string text = opened.result.at("text").get<std::string>();
  const std::size_t middle = text.find('\n', text.size() / 2);
  auto store_index = mf::RecordIndex::for_root((o.local / "recovery").string());
  for (int i = 1; i <= o.runs; ++i) {
    text.insert(middle, "가나다라");
    const std::string body = nlohmann::json({{"text", text}, {"explicit", false}}).dump();
    if (i % 2 == 0) {
      auto checked = bench.call_body("check_external", nlohmann::json({{"text", text}}).dump());
      std::printf("check_external %s: parse %.1f ms, command %.1f ms\n", checked.result.dump().c_str(), checked.parse,
                  checked.command);
      sample("check_parse", checked.parse);
      sample("check_command", checked.command);
    }
    auto saved = bench.call_body("save", body);
    std::printf("save %s (%zu bytes of JSON): parse %.1f ms, command %.1f ms, answer %.2f ms\n",
                saved.result.dump().c_str(), body.size(), saved.parse, saved.command, saved.answer);
    sample("save_parse", saved.parse);
    sample("save_command", saved.command);
    const double settled = timed_ms([&] {
      if (store_index) store_index->wait_for_work();
    });
    sample("save_settled_after", settled);
  }
  return 0;
}

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (o.mode == "listing") return run_listing(o);
  if (o.mode == "save") return run_save(o);
  if (o.mode == "trace") return run_trace(o);
  if (o.mode == "memory") return run_memory(o);
  if (o.mode == "repeat") return run_repeat(o);
  if (o.mode == "open") return run_open(o);
  if (o.mode == "bignote") return run_bignote(o);
  die("unknown mode " + o.mode);
}
