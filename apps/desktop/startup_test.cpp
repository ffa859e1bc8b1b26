/*
 * Checks how start-up turns a command line into windows: which arguments count as Markdown files,
 * where the data folder lies, and what gets shown, logged or reported. The fixture pairs an App
 * with a FakeShell, so windows are only records and work posted to the main thread waits until a
 * test calls run_posted(). Tests that go through setup_app get app.state from it; those that enter
 * further in set it by hand first. Some of the code runs on detached threads, so a test waits for
 * their posts before it runs them.
 */
#include "apps/desktop/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/desktop/assets.h"
#include "apps/desktop/testing/fake_shell.h"
#include "core/log/log.h"

namespace mf {
namespace {

using testing::FakeShell;
using testing::log_lines_with;

TEST(StartupPaths, ChoosesMarkdownArgumentsJoinedOntoTheWorkingFolder) {
  // ".md" is dropped because a name that only starts with a dot has no extension, while "..md" is
  // kept with the extension ".md". "dir.md/" counts in spite of its trailing slash, and
  // "/abs/b.md" replaces the working folder instead of being joined below it.
  const std::vector<std::string> args = {"/usr/bin/mirefolio", "-x", "--flag", "Notes.MD", "a.markdown", "a.txt",
                                         ".md", "/abs/b.md", "sub/c.Md", "", "-d.md", "..md", "dir.md/",
                                         "x.mdx", "noext", "d.markdown.bak", "e.MarkDown"};
  EXPECT_EQ(startup_paths(args, "/home/u/work"),
            (std::vector<std::string>{"/home/u/work/Notes.MD", "/home/u/work/a.markdown", "/abs/b.md",
                                      "/home/u/work/sub/c.Md", "/home/u/work/..md", "/home/u/work/dir.md/",
                                      "/home/u/work/e.MarkDown"}));
}

TEST(StartupPaths, EdgesOfTheWorkingFolderAndTheProgramName) {
  EXPECT_TRUE(startup_paths({}, "/w").empty());
  EXPECT_TRUE(startup_paths({"a.md"}, "/w").empty());  // the first argument is the program
  EXPECT_EQ(startup_paths({"p", "a.md"}, ""), std::vector<std::string>{"a.md"});  // unreadable folder: stays relative
  EXPECT_EQ(startup_paths({"p", "a.md"}, "/w/"), std::vector<std::string>{"/w/a.md"});
  // The last component ".." has no extension, so nothing is left.
  EXPECT_EQ(startup_paths({"p", "x/.."}, "/w"), std::vector<std::string>{});
  // A stray byte that is not UTF-8 makes the extension differ from md; it must neither match nor
  // fail the call.
  EXPECT_EQ(startup_paths({"p", "b.\xFFmd", "c.m\xFF"}, "/w"), std::vector<std::string>{});
}

// Puts an environment variable back when the scope ends, since the environment is shared by every
// test of the process. The name is kept as a pointer, so it must outlive the guard, as a string
// literal does.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // Copied at once: a later setenv may invalidate the pointer that getenv returned.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    // Unset and empty are kept apart: a variable that did not exist is removed again, not set to
    // "".
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LocalDataFolder, XdgDataHomeOrTheHomeFolder) {
  EnvGuard xdg("XDG_DATA_HOME");
  EnvGuard home("HOME");
  setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(local_data_folder("app.mirefolio.desktop").value(), "/tmp/xdg/app.mirefolio.desktop");
  // A relative XDG_DATA_HOME is treated as if it were unset, so the folder comes from HOME, just
  // as after the unsetenv below.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(local_data_folder("id").value(), "/home/someone/.local/share/id");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(local_data_folder("id").value(), "/home/someone/.local/share/id");
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensure_test_log();
    data_home = testing::make_temp_folder("mf-startup");
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    // No delay, so the reveal thread posts at once and the tests need not sit it out.
    app.reveal_delay = std::chrono::milliseconds(0);
  }
  void TearDown() override { std::filesystem::remove_all(data_home); }

  // Waits until a detached thread has posted something for the main thread.
  bool wait_for_posts(std::size_t count) {
    // At most 1000 rounds of 5 ms, about five seconds, before the test gives up.
    for (int i = 0; i < 1000; ++i) {
      if (shell.posted_count() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Initialised with the fixture, before SetUp changes the variable, so it holds the value from
  // outside the test.
  EnvGuard xdg{"XDG_DATA_HOME"};
  std::filesystem::path data_home;
  AssetTable assets;
  HostingConfiguration config = build_hosting_configuration(assets).value();
  FakeShell shell;
  // Members are initialised in the order they are declared, so assets, config and shell must stay
  // above app.
  App app{shell, config};
};

TEST_F(StartupTest, FirstStartPreparesFoldersLogAndStateThenBuildsMainHidden) {
  std::vector<std::filesystem::path> pruned;
  app.recovery_retention_pass = [&](const std::filesystem::path& recovery) {
    pruned.push_back(recovery);
    // The log is already running when the pass starts.
    EXPECT_FALSE(log_lines_with("app_start").empty());
  };
  // "-x" names no file, so start-up takes the branch that builds main.
  ASSERT_TRUE(setup_app(app, {"mirefolio", "-x"}, "/w"));

  const auto local = data_home / "app.mirefolio.desktop";
  EXPECT_EQ(app.local_data, local);
  ASSERT_NE(app.state, nullptr);
  EXPECT_EQ(app.state->recovery_dir(), local / "recovery");
  EXPECT_EQ(app.state->index_dir(), local / "index");
  EXPECT_EQ(pruned, std::vector<std::filesystem::path>{local / "recovery"});
  ASSERT_NE(global_log(), nullptr);
  EXPECT_FALSE(log_lines_with("INFO\tapp_start\tversion=0.2.0").empty());

  const auto built = shell.built();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].label, "main");
  EXPECT_EQ(built[0].width, 1200);
  EXPECT_FALSE(built[0].visible);
  // The measured time differs from run to run, so only its unit is compared.
  const auto lines = log_lines_with("\tmain_window_built\t");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("ms"));

  // The reveal: the window is still hidden, so it is shown and focused.
  ASSERT_TRUE(wait_for_posts(1));
  shell.run_posted();
  EXPECT_TRUE(shell.window("main")->visible);
  // The reveal does not un-minimise, unlike bringing an existing window to the front.
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"show main", "focus main"}));
}

TEST_F(StartupTest, RevealLeavesAWindowAloneThatThePageShowed) {
  ASSERT_TRUE(setup_app(app, {"mirefolio"}, "/w"));
  // Stands for the page showing its own window before the reveal gets its turn. The reveal still
  // posts its task, which then has to find the window visible and do nothing.
  ASSERT_TRUE(shell.show("main"));
  ASSERT_TRUE(wait_for_posts(1));
  shell.run_posted();
  EXPECT_EQ(shell.operations(), std::vector<std::string>{"show main"});  // only the page's own show
}

TEST_F(StartupTest, AnExistingMainIsBroughtToTheFront) {
  app.state = std::make_shared<AppState>("/r", "/i");
  shell.add_window(config.windows[0].spec, true);
  open_startup_windows(app, {"mirefolio"}, "/w");
  EXPECT_TRUE(shell.built().empty());
  EXPECT_TRUE(shell.operations().empty());  // posted, not run
  shell.run_posted();
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

// Goes through three causes in turn: the shell refuses to build, the configuration has no main
// window, and the post to the main thread is refused.
TEST_F(StartupTest, FailuresToBringUpMainAreReported) {
  app.state = std::make_shared<AppState>("/r", "/i");
  shell.fail_build = "build failed 81c2";
  open_startup_windows(app, {"mirefolio"}, "/w");
  // The log is shared by the whole process, so an error text used nowhere else lets the exact
  // lines be compared.
  EXPECT_EQ(log_lines_with("build failed 81c2"), std::vector<std::string>{"ERROR\twindow_open_failed\tbuild failed 81c2"});

  HostingConfiguration without_main = config;
  without_main.windows.clear();
  App bare{shell, without_main};
  // This text is a fixed one that may already be in the log, so the test counts how many lines are
  // added.
  const auto before = log_lines_with("window_open_failed\t서재 창 설정이 없다").size();
  open_startup_windows(bare, {"mirefolio"}, "/w");
  EXPECT_EQ(log_lines_with("window_open_failed\t서재 창 설정이 없다").size(), before + 1);

  shell.fail_build.reset();
  // With main present the code takes the focus path, which has to post; that is where fail_post
  // strikes.
  shell.add_window(config.windows[0].spec, false);
  shell.fail_post = "cannot post 5d1e";
  open_startup_windows(app, {"mirefolio"}, "/w");
  EXPECT_EQ(log_lines_with("cannot post 5d1e"), std::vector<std::string>{"ERROR\twindow_open_failed\tcannot post 5d1e"});
}

TEST_F(StartupTest, OpenedFilesKeepMainClosedAndEachFailureGetsADialog) {
  app.state = std::make_shared<AppState>("/r", "/i");
  std::vector<std::string> asked;
  app.open_file_window = [&](App&, const std::string& path) -> std::expected<void, std::string> {
    asked.push_back(path);
    if (path.ends_with("bad.md")) return std::unexpected(std::string("폴더가 아니다: /w/missing"));
    return {};
  };
  // Two of the three arguments are Markdown. One fails and one opens, and a single opened file is
  // enough for main to be neither built nor focused.
  open_startup_windows(app, {"mirefolio", "missing/bad.md", "good.md", "notes.txt"}, "/w");
  EXPECT_EQ(asked, (std::vector<std::string>{"/w/missing/bad.md", "/w/good.md"}));
  const auto dialogs = shell.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "orvane");
  EXPECT_EQ(dialogs[0].text, "파일을 열지 못했습니다.\n/w/missing/bad.md\n\n폴더가 아니다: /w/missing");
  EXPECT_TRUE(shell.built().empty());
  EXPECT_EQ(shell.posted_count(), 0u);
}

TEST_F(StartupTest, WhenEveryFileFailsMainComesUp) {
  app.state = std::make_shared<AppState>("/r", "/i");
  app.open_file_window = [&](App&, const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no"));
  };
  open_startup_windows(app, {"mirefolio", "a.md", "b.md"}, "/w");
  // One dialog for each failed file; main is built only because none of them opened.
  EXPECT_EQ(shell.dialogs().size(), 2u);
  ASSERT_EQ(shell.built().size(), 1u);
  EXPECT_EQ(shell.built()[0].label, "main");
  EXPECT_TRUE(wait_for_posts(1));  // the reveal thread is done with the shell
}

TEST_F(StartupTest, ASecondStartIsHandledOnAThreadLikeAFirstStart) {
  app.state = std::make_shared<AppState>("/r", "/i");
  shell.add_window(config.windows[0].spec, false);
  std::thread::id opened_on;
  // opened_on is a plain variable written before this flag is set, and the test reads it only
  // after seeing the flag, so the two threads do not race on it.
  std::atomic<bool> opened{false};
  app.open_file_window = [&](App&, const std::string& path) -> std::expected<void, std::string> {
    opened_on = std::this_thread::get_id();
    opened = true;
    EXPECT_EQ(path, "/second/x.md");
    return {};
  };
  on_second_instance(app, {"mirefolio", "x.md"}, "/second");
  // Both calls return at once and their threads may finish in either order, so the test waits for
  // each result separately: a post from this one, the flag from the one above.
  on_second_instance(app, {"mirefolio", "--flag"}, "/second");
  ASSERT_TRUE(wait_for_posts(1));  // the start without files focuses main
  shell.run_posted();
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  for (int i = 0; i < 1000 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(opened);
  EXPECT_NE(opened_on, std::this_thread::get_id());
  EXPECT_TRUE(shell.built().empty());
}

}  // namespace
}  // namespace mf
