// Link-aware moves on a generated vault, in-process over the program's own commands and cores:
//
//   mf_links_bench VAULT LOCAL [--runs N] [--linkers K] [--share F] [--only hub|folder]
//
// Before opening the vault it adds a hub note "벤치/허브 노트.md" that K notes (default 1000) link
// to, and gathers top-level folders into "벤치 폴더" until it holds F (default 0.1) of the notes.
// Then, N times each (default 4), alternating the direction so that the vault ends as it began:
//   - the hub renamed ("허브 노트" <-> "허브 노트 2") and the folder moved (to the root <-> into
//     another top-level folder), each once as the page calls them (preview, then the move through
//     the dispatcher) and once step by step: the candidate search through the index job, the
//     planning, and the executor under the registry lock (the lock's hold time);
//   - the baseline of the same run: the notes that move rewrote, in their old bytes in a scratch
//     vault on the same disk, each read and written back with its new text through the same
//     durable steps (recovery point, temporary sibling, exchange, own save) into the same
//     recovery folder, so that both see a store of the same size (every own save reads the
//     folder's metadata); it runs before the executor in even runs and after it in odd ones.
// LOCAL is the local data folder; it is kept, so a second run finds the stored index. Lines
// "sample NAME MS" and "count NAME N" are for run.sh.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/index_jobs.h"
#include "apps/desktop/testing/command_harness.h"
#include "core/links/moves.h"
#include "core/log/log.h"
#include "core/save/document.h"
#include "core/save/write.h"
#include "core/session/listing.h"
#include "core/workspace/scan.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr std::string_view kHubFolder = "벤치";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

template <class F>
double ms_of(F&& body) {
  const auto start = Steady::now();
  body();
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void emit(std::string_view kind, std::string_view name, double value) {
  std::printf("%.*s %.*s %.3f\n", static_cast<int>(kind.size()), kind.data(), static_cast<int>(name.size()),
              name.data(), value);
  std::fflush(stdout);
}

mf::VaultPath vp(std::string_view text) {
  auto path = mf::parse_vault_path(text);
  if (!path) die(fmt::format("not a vault path: {}", text));
  return *path;
}

void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
  if (!out) die("cannot append to " + file.string());
}

struct Options {
  std::string vault;
  fs::path local;
  int runs = 4;
  std::size_t linkers = 1000;
  double share = 0.1;
  std::string only;  // "hub", "folder" or both
};

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      o.runs = std::atoi(argv[++i]);
    } else if (arg == "--linkers" && i + 1 < argc) {
      o.linkers = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--share" && i + 1 < argc) {
      o.share = std::atof(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      o.only = argv[++i];
    } else {
      plain.emplace_back(arg);
    }
  }
  if (plain.size() != 2) die("usage: mf_links_bench VAULT LOCAL [--runs N] [--linkers K] [--share F]");
  o.vault = fs::absolute(plain[0]).lexically_normal().string();
  if (o.vault.ends_with('/')) o.vault.pop_back();
  o.local = fs::absolute(plain[1]);
  return o;
}

// The hub note and its linking notes, written once: the note exists from a previous run when it
// is at either of its two names.
void prepare_hub(const Options& o, const mf::VaultScan& scan) {
  const fs::path folder = fs::path(o.vault) / std::string(kHubFolder);
  emit("count", "linkers", static_cast<double>(std::min(o.linkers, scan.notes.size())));
  if (fs::exists(folder / "허브 노트.md") || fs::exists(folder / "허브 노트 2.md")) return;
  fs::create_directories(folder);
  std::ofstream(folder / "허브 노트.md") << "# 허브 노트\n\n여러 노트가 이 노트를 가리킨다.\n";
  std::vector<mf::VaultPath> notes = mf::listing_paths(scan);
  std::mt19937_64 rng(7);
  std::shuffle(notes.begin(), notes.end(), rng);
  notes.resize(std::min(o.linkers, notes.size()));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    append(fs::path(o.vault) / notes[i].str(),
           i % 10 == 0 ? "\n관련: [[벤치/허브 노트|허브]]\n" : "\n관련: [[허브 노트]] 와 [[허브 노트#여러]]\n");
  }
}

constexpr std::string_view kMovedFolder = "벤치 폴더";

// The folder that moves: "벤치 폴더", made once by moving top-level folders into it (in name
// order) until it holds the share of the vault's notes. It moves into the top-level folder with
// the fewest notes.
std::pair<std::string, std::string> prepare_folder(const Options& o, const mf::VaultScan& scan) {
  std::map<std::string, std::size_t> below;
  for (const mf::ScannedNote& note : scan.notes) {
    const std::size_t slash = note.path.str().find('/');
    if (slash != std::string::npos) ++below[note.path.str().substr(0, slash)];
  }
  below.erase(std::string(kHubFolder));
  const std::string moved(kMovedFolder);
  if (!below.contains(moved)) {
    const auto want = static_cast<std::size_t>(o.share * static_cast<double>(scan.notes.size()));
    fs::create_directories(fs::path(o.vault) / moved);
    std::size_t held = 0;
    for (auto it = below.begin(); it != below.end() && held < want;) {
      fs::rename(fs::path(o.vault) / it->first, fs::path(o.vault) / moved / it->first);
      held += it->second;
      it = below.erase(it);
    }
    below[moved] = held;
  }
  std::string into;
  for (const auto& [folder, count] : below) {
    if (folder != moved && (into.empty() || count < below[into])) into = folder;
  }
  emit("count", "folder_notes", static_cast<double>(below[moved]));
  return {moved, into};
}

// The commands over the fake shell, with the index refresh after open_vault run on a thread the
// bench waits for.
class Program {
 public:
  explicit Program(const fs::path& local) {
    fs::create_directories(local / "logs");
    mf::set_global_log(local / "logs");
    harness.app.local_data = local;
    harness.app.state = std::make_shared<mf::AppState>(local / "recovery", local / "index");
    harness.app.state->start_index_refresh_thread = [this](std::function<void()> refresh) {
      std::lock_guard lock(mutex_);
      threads_.emplace_back(std::move(refresh));
    };
  }
  ~Program() { settle(); }

  void settle() {
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  json call(const std::string& name, json args) {
    auto answer = harness.call(name, std::move(args));
    if (!answer) die(fmt::format("{} {}: {}", name, args.dump(), answer.error()));
    return json::parse(answer->dump());  // as the shell sends it
  }

  mf::AppState& state() { return *harness.app.state; }

  mf::testing::CommandHarness harness;

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// A scratch vault on the same disk holding the planned notes' old bytes, for the baseline.
class Baseline {
 public:
  Baseline(fs::path root, std::string store, std::string key)
      : root_(std::move(root)), store_(std::move(store)), key_(std::move(key)) {}

  void stage(const std::string& vault, std::span<const mf::NoteRewrite> edits) {
    fs::remove_all(root_);
    for (const mf::NoteRewrite& edit : edits) {
      const fs::path to = root_ / edit.path.str();
      fs::create_directories(to.parent_path());
      fs::copy_file(fs::path(vault) / edit.path.str(), to);
    }
  }

  // Each staged note read, and written back with its new text with a recovery point and an own
  // save, one after another.
  double run(std::span<const mf::NoteRewrite> edits) {
    auto storage = mf::check_vault_folder(root_.string());
    auto recovery = mf::open_recovery_store(store_);
    if (!storage || !recovery) die("baseline: cannot open the scratch vault");
    mf::WindowSession session(*storage, *recovery, key_, mf::instant_now());
    return ms_of([&] {
      for (const mf::NoteRewrite& edit : edits) {
        auto state = mf::read_disk_state(session.storage, edit.path);
        if (!state) die("baseline: cannot read " + edit.path.str());
        auto written = mf::write_document(session.storage, session.recovery_store, session.vault_key, *state,
                                          mf::SaveRequest{.text = edit.text, .fallback_eol = std::nullopt,
                                                          .recovery_point = true, .own_save = true});
        if (!written) die("baseline: cannot write " + edit.path.str());
      }
    });
  }

 private:
  fs::path root_;
  std::string store_;
  std::string key_;
};

using Candidates = std::vector<mf::VaultPath>;

// One move done step by step, as the command does it; its plan for the baseline.
struct Steps {
  double candidates = 0, plan = 0, lock = 0;
  mf::LinkMovePlan planned;
  mf::MoveResult result;
};

template <class Plan>
Steps move_step_by_step(Program& program, std::string_view prefix, const std::vector<mf::VaultPathRemap>& renames,
                        Plan plan) {
  Steps steps;
  Candidates found;
  steps.candidates = ms_of([&] {
    auto job = mf::take_index_job(program.state(), "main");
    if (!job) die(job.error());
    const mf::TypedIndexCore<Candidates> core = [&](mf::IndexState& index, const mf::IndexJob& own) {
      return std::expected<Candidates, std::string>(mf::notes_linking_to(index, mf::listing_paths(own.listing), renames));
    };
    auto candidates = mf::run_index_job(program.state(), *job, core);
    if (!candidates) die(candidates.error());
    found = std::move(*candidates);
  });
  emit("count", std::string(prefix) + "_found", static_cast<double>(found.size()));
  steps.plan = ms_of([&] {
    auto handle = mf::clone_window_session(program.state(), "main");
    if (!handle) die(handle.error());
    auto planned = plan(*handle, found);
    if (!planned) die(mf::error_text(planned.error()));
    steps.planned = std::move(*planned);
  });
  return steps;
}

void execute(Program& program, Steps& steps) {
  mf::LinkMovePlan plan = steps.planned;
  steps.lock = ms_of([&] {
    auto done = mf::with_window_session(program.state(), "main",
                                        [&](mf::WindowSession& session) -> std::expected<mf::MoveResult, std::string> {
                                          auto result = mf::apply_link_moves(session, std::move(plan));
                                          if (!result) return std::unexpected(mf::error_text(result.error()));
                                          return std::move(*result);
                                        });
    if (!done) die(done.error());
    steps.result = std::move(*done);
  });
  if (steps.result.warning) die("warning: " + *steps.result.warning);
}

std::vector<mf::VaultPathRemap> renames_of(Program& program, const mf::VaultPath& from, const mf::VaultPath& to,
                                           bool folder) {
  auto handle = mf::clone_window_session(program.state(), "main").value();
  auto scan = mf::session_file_listing(handle).value();
  return mf::remap_under_folder(mf::listing_paths(scan), from, to, folder).value();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  auto storage = mf::check_vault_folder(o.vault);
  if (!storage) die("not a vault folder: " + o.vault);
  auto scan = mf::scan_vault(*storage);
  if (!scan) die("cannot list the vault");
  prepare_hub(o, *scan);
  scan = mf::scan_vault(*storage);
  auto [folder, into] = prepare_folder(o, *scan);
  scan = mf::scan_vault(*storage);
  emit("count", "notes", static_cast<double>(scan->notes.size()));

  Program program(o.local);
  const double opened = ms_of([&] { program.call("open_vault", {{"root", o.vault}}); });
  emit("sample", "open_vault", opened);
  emit("sample", "first_index_refresh", ms_of([&] { program.settle(); }));
  Baseline baseline(o.local / "baseline-vault", (o.local / "recovery").string(),
                    mf::clone_window_session(program.state(), "main").value().vault_key);
  // The executor and the baseline, in the run's order.
  auto measure = [&](int run, Steps& steps, std::string_view prefix) {
    baseline.stage(o.vault, steps.planned.edits);
    double base = 0;
    if (run % 2 == 0) base = baseline.run(steps.planned.edits);
    execute(program, steps);
    if (run % 2 == 1) base = baseline.run(steps.planned.edits);
    const std::string p(prefix);
    emit("sample", p + "_candidates", steps.candidates);
    emit("sample", p + "_plan", steps.plan);
    emit("sample", p + "_lock", steps.lock);
    emit("sample", p + "_steps", steps.candidates + steps.plan + steps.lock);
    emit("sample", p + "_baseline", base);
    emit("count", p + "_links", static_cast<double>(steps.result.links));
  };

  const std::string hub_dir(kHubFolder);
  // The hub: renamed as the page calls it, then step by step back.
  auto hub_round = [&](int run) {
    const bool at_first = fs::exists(fs::path(o.vault) / hub_dir / "허브 노트.md");
    const std::string from = hub_dir + (at_first ? "/허브 노트.md" : "/허브 노트 2.md");
    const std::string title = at_first ? "허브 노트 2" : "허브 노트";
    const json args = {{"from", from}, {"toDir", hub_dir}, {"name", title}};
    json preview;
    emit("sample", "hub_preview", ms_of([&] { preview = program.call("preview_document_link_updates", args); }));
    emit("count", "hub_rewritten", static_cast<double>(preview["items"].size()));
    emit("sample", "hub_command", ms_of([&] { program.call("rename_document_with_links", args); }));

    const std::string back_from = hub_dir + "/" + title + ".md";
    const std::string back_title = at_first ? "허브 노트" : "허브 노트 2";
    const auto back = renames_of(program, vp(back_from), vp(hub_dir + "/" + back_title + ".md"), false);
    Steps steps = move_step_by_step(program, "hub", back, [&](const mf::SessionHandle& h, const Candidates& c) {
      return mf::plan_document_move_with_links(h, vp(back_from), vp(hub_dir), back_title, c);
    });
    measure(run, steps, "hub");
  };
  // The folder: into the other folder as the page calls it, then step by step back to the root.
  auto folder_round = [&](int run) {
    const json args = {{"from", folder}, {"toParent", into}, {"name", folder}};
    json preview;
    emit("sample", "folder_preview", ms_of([&] { preview = program.call("preview_folder_link_updates", args); }));
    emit("count", "folder_rewritten", static_cast<double>(preview["items"].size()));
    emit("sample", "folder_command", ms_of([&] { program.call("rename_folder_with_links", args); }));

    const std::string moved = into + "/" + folder;
    const auto home = renames_of(program, vp(moved), vp(folder), true);
    Steps steps = move_step_by_step(program, "folder", home, [&](const mf::SessionHandle& h, const Candidates& c) {
      return mf::plan_folder_move_with_links(h, vp(moved), mf::VaultPath::root(), folder, c);
    });
    measure(run, steps, "folder");
  };
  for (int run = 0; run < o.runs; ++run) {
    if (o.only != "folder") hub_round(run);
    if (o.only != "hub") folder_round(run);
  }
  return 0;
}
