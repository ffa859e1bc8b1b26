// Times the attachment commands in-process, through the program's command table and dispatcher
// over the fake shell, each against a baseline run in the same process and alternating with it.
//
//   mf_attachments_bench save FOLDER [--size BYTES] [--runs N]
//       save_attachment of a BYTES file (10 MB by default) into a vault made in FOLDER, against
//       creating a new file with the same bytes and making it durable (create exclusively, write,
//       fsync, close, fsync the folder). Each new file is removed again after its run.
//   mf_attachments_bench unlinked VAULT [--runs N] [--search rg|grep]
//       unlinked_attachments on the vault, against the search tool listing the target of every
//       Markdown link and wikilink of the vault's notes (its output counted by wc -l).
//
// Lines "sample NAME MS" carry the raw timings.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "apps/desktop/testing/command_harness.h"
#include "bench/bench_timing.h"

namespace {

using namespace mf::bench;
namespace fs = std::filesystem;

std::string option(int argc, char** argv, std::string_view name, std::string fallback) {
  for (int i = 0; i + 1 < argc; ++i) {
    if (argv[i] == name) return argv[i + 1];
  }
  return fallback;
}

void report(std::string_view what, const std::vector<double>& ours, const std::vector<double>& baseline,
            std::string_view baseline_name) {
  const double a = median(ours), b = median(baseline);
  std::printf("%.*s: %.1f ms, %.*s %.1f ms: %.2fx (median of %zu)\n", static_cast<int>(what.size()), what.data(), a,
              static_cast<int>(baseline_name.size()), baseline_name.data(), b, b > 0 ? a / b : 0.0, ours.size());
}

// The opened vault's commands with the index refresh after open_vault left out (it would run
// beside the timed calls).
struct Bench {
  explicit Bench(const std::string& vault) {
    harness.app.state->start_index_refresh_thread = [](std::function<void()>) {};
    auto opened = harness.call("open_vault", {{"root", vault}});
    if (!opened) die("open_vault: " + opened.error());
  }
  mf::testing::CommandHarness harness;
};

void durable_write(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) die("cannot create " + path);
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) die("cannot write " + path);
    at += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot flush " + path);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) die("cannot flush " + folder);
  ::close(dir);
}

int run_save(const std::string& folder, std::size_t size, int runs) {
  fs::remove_all(folder);
  fs::create_directories(folder + "/vault/notes");
  const std::string vault = folder + "/vault";
  std::string bytes(size, '\0');
  std::mt19937_64 random(42);
  for (char& c : bytes) c = static_cast<char>(random());
  Bench bench(vault);
  std::vector<double> ours, baseline;
  for (int i = -1; i < runs; ++i) {  // the first round warms up and is not counted
    const std::string name = fmt::format("blob {}.bin", i + 1);
    std::string header;
    for (unsigned char c : nlohmann::json{{"note", "notes/a.md"}, {"name", name}, {"mime", ""}}.dump()) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      header += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    mf::Call call{"save_attachment", mf::RawBody{bytes, {{"x-miref-args", header}}}, "main"};
    std::string answered;
    auto start = Steady::now();
    bench.harness.dispatcher.invoke_handler(std::move(call), [&](mf::Answer answer) {
      answered = answer ? answer->dump() : answer.error();
    });
    const double took = ms_since(start);
    if (answered.find("\"link\"") == std::string::npos) die("save_attachment: " + answered);
    fs::remove(vault + "/notes/" + name);

    start = Steady::now();
    durable_write(vault + "/notes", name, bytes);
    const double base = ms_since(start);
    fs::remove(vault + "/notes/" + name);
    if (i < 0) continue;
    ours.push_back(took);
    baseline.push_back(base);
    sample("save_attachment", took);
    sample("durable_write", base);
  }
  report(fmt::format("save_attachment of {} bytes", size), ours, baseline, "durable write");
  fs::remove_all(folder);
  return 0;
}

// The search tool listing every link target of the notes; answers how many lines it printed.
long run_search(const std::string& tool, const std::string& vault) {
  const std::string pattern = R"(!?\[\[[^\]]*\]\]|!?\[[^\]]*\]\([^)]*\))";
  const std::string command =
      tool == "rg" ? fmt::format("rg -o -N --no-filename -g '*.md' -e '{}' '{}' | wc -l", pattern, vault)
                   : fmt::format("grep -r -o -h -E --include='*.md' -e '{}' '{}' | wc -l", pattern, vault);
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) die("cannot run " + tool);
  long lines = -1;
  if (std::fscanf(out, "%ld", &lines) != 1) lines = -1;
  ::pclose(out);
  return lines;
}

int run_unlinked(const std::string& vault, int runs, const std::string& tool) {
  Bench bench(vault);
  std::vector<double> ours, baseline;
  std::size_t found = 0;
  long targets = 0;
  for (int i = -1; i < runs; ++i) {
    auto start = Steady::now();
    auto answer = bench.harness.call("unlinked_attachments");
    const std::string shown = answer ? answer->dump() : answer.error();
    const double took = ms_since(start);
    if (!answer) die("unlinked_attachments: " + shown);
    found = answer->size();

    start = Steady::now();
    targets = run_search(tool, vault);
    const double base = ms_since(start);
    if (i < 0) continue;
    ours.push_back(took);
    baseline.push_back(base);
    sample("unlinked_attachments", took);
    sample(tool, base);
  }
  std::printf("%zu unlinked attachments; %s listed %ld link targets\n", found, tool.c_str(), targets);
  report("unlinked_attachments", ours, baseline, tool + " listing every link target");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) die("usage: mf_attachments_bench save FOLDER [--size BYTES] [--runs N] | unlinked VAULT [--runs N] [--search rg|grep]");
  const std::string mode = argv[1];
  const int runs = std::stoi(option(argc, argv, "--runs", "9"));
  if (mode == "save") return run_save(argv[2], std::stoull(option(argc, argv, "--size", "10485760")), runs);
  if (mode == "unlinked") return run_unlinked(argv[2], runs, option(argc, argv, "--search", "rg"));
  die("unknown mode " + mode);
}
