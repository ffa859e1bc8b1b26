/*
 * Checks read_call_args_async from the caller's side: the call must return while the body is still
 * arriving, and the arguments or the failure must come back on the thread that runs the main
 * context. Each test keeps the callback's answer in an optional and turns the default main context
 * until it is filled, since nothing is delivered otherwise. One test feeds a pipe from a second
 * thread; the other uses no stream, a memory stream and a folder's descriptor.
 */
#include "apps/desktop/shell/bridge.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace mf {
namespace {

using namespace std::chrono_literals;

// Runs the thread's main context until the arguments arrive (or 20 s pass).
std::optional<std::expected<CallArgs, std::string>> wait_for_args(std::optional<std::expected<CallArgs, std::string>>& got) {
  // The loop below polls without blocking (FALSE), so the deadline is still checked while no event
  // is pending.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!got && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return got;
}

// The body arrives through a pipe, a piece at a time, as a large upload does.
TEST(ReadCallArgs, TheBodyIsReadAwayFromTheCallerAndAnsweredOnIt) {
  struct Case {
    const char* content_type;
    std::string body;
  };
  // One case of each result: parsed JSON and raw bytes. The second is 3,145,731 bytes, far more
  // than a pipe usually buffers, so the sender can finish only while something reads.
  const Case cases[] = {
      {"application/json", R"({"path":"a.md","text":"글"})"},
      {"application/octet-stream", std::string(3 << 20, 'x') + "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<bool> returned{false};
    std::atomic<bool> returned_before_the_end{false};
    std::thread sender([&] {
      // Holds the end of the body back until the call has returned (or a long while has passed).
      const std::size_t half = c.body.size() / 2;
      EXPECT_EQ(::write(fds[1], c.body.data(), half), static_cast<ssize_t>(half));
      // Waits at most 200 x 10 ms = 2 s, then sends the rest anyway: a call that blocked on the
      // body would leave the flag false instead of hanging the test.
      for (int i = 0; i < 200 && !returned.load(); ++i) std::this_thread::sleep_for(10ms);
      returned_before_the_end = returned.load();
      // A write may take only part of the rest. The close after the loop gives the reader its end
      // of body.
      for (std::size_t at = half; at < c.body.size();) {
        const ssize_t n = ::write(fds[1], c.body.data() + at, c.body.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
      }
      ::close(fds[1]);
    });

    std::optional<std::expected<CallArgs, std::string>> got;
    std::thread::id answered_on;
    // TRUE hands the read end to the stream, which closes it; only the write end is closed here.
    read_call_args_async(g_unix_input_stream_new(fds[0], TRUE), c.content_type, {{"x-miref-args", "%7B%7D"}},
                         [&](std::expected<CallArgs, std::string> args) {
                           answered_on = std::this_thread::get_id();
                           got = std::move(args);
                         });
    returned = true;
    wait_for_args(got);
    sender.join();

    EXPECT_TRUE(returned_before_the_end.load()) << "the caller waited for the body";
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got) << got->error();
    if (const auto* raw = std::get_if<RawBody>(&**got)) {
      EXPECT_EQ(raw->bytes, c.body);
      EXPECT_EQ(raw->headers, (HeaderList{{"x-miref-args", "%7B%7D"}}));
    } else {
      EXPECT_EQ(std::get<nlohmann::json>(**got), nlohmann::json::parse(c.body));
    }
  }
}

TEST(ReadCallArgs, NoBodyABadBodyAndABodyThatCannotBeRead) {
  std::optional<std::expected<CallArgs, std::string>> none, bad, unread;
  read_call_args_async(nullptr, "application/json", {}, [&](auto args) { none = std::move(args); });
  // -1 takes the length from the terminating zero, and the literal needs no release function.
  read_call_args_async(g_memory_input_stream_new_from_data("{\"a\":1,\"a\":2}", -1, nullptr), "application/json", {},
                       [&](auto args) { bad = std::move(args); });
  // Reading a folder fails part-way, as a broken upload would.
  const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // Opening a folder read-only works and only read() fails, so the error comes from the reading
  // step.
  read_call_args_async(g_unix_input_stream_new(folder, TRUE), "application/octet-stream", {},
                       [&](auto args) { unread = std::move(args); });

  // One wait may deliver the other answers too, so their order of arrival does not matter.
  ASSERT_TRUE(wait_for_args(none) && wait_for_args(bad) && wait_for_args(unread));
  ASSERT_TRUE(*none);
  EXPECT_EQ(std::get<nlohmann::json>(**none), nlohmann::json::object());
  ASSERT_FALSE(*bad);
  EXPECT_EQ(bad->error(), "duplicate key \"a\"");
  ASSERT_FALSE(*unread);
  EXPECT_EQ(unread->error(), "파일 내용을 받지 못했습니다");
}

}  // namespace
}  // namespace mf
