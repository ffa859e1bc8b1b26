/*
 * Checks the log's text formats, its daily files, the size cap, pruning, recovery from failures,
 * concurrent writing and the process-wide logger. The format tests call the pure functions with
 * tables of cases. The DailyLogTest cases run a DailyLog on a fresh temporary folder with fixed
 * times derived from kNow, so file names and contents can be predicted to the byte. Expected lines
 * come from line_of and cap_line. The last test uses the real clock and therefore compares
 * timestamps by pattern only.
 */
#include "core/log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/base/clock.h"

namespace mf {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86400000;
// 2026-12-17T13:45:06.789Z
constexpr std::int64_t kNow = 1797515106789;

// A folder of its own for each instance, removed with its contents on destruction, so that files
// left by one test cannot affect another.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "mf-log-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code reports a failed removal there instead of throwing a
    // filesystem error out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads in binary so that comparisons are exact to the byte. A file that cannot be opened yields
// an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Does no sanitising, so callers pass event and detail as they should appear in the file.
std::string line_of(std::int64_t ms, std::string_view level, std::string_view event,
                    std::string_view detail) {
  return format_log_timestamp(ms) + "\t" + std::string(level) + "\t" + std::string(event) + "\t" +
         std::string(detail) + "\n";
}

std::string cap_line(std::int64_t ms) {
  // The event and the text are spelled out instead of taken from kLogFullEvent and kLogFullDetail,
  // so changing those constants makes the tests fail.
  return line_of(ms, "WARN", "log_full", "오늘 로그가 상한에 닿아 더 적지 않는다");
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Covers both sides of midnight before and after 1970, where truncating division would go wrong,
// and the leap day rules for years divisible by 4, 100 and 400.
TEST(LogFormat, Timestamps) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {kNow, "2026-12-17T13:45:06.789Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-14182940000, "1969-07-20T20:17:40.000Z"},
      {-kDay, "1969-12-31T00:00:00.000Z"},
      {-kDay - 1, "1969-12-30T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},   // divisible by 400: leap
      {1709251199999, "2024-02-29T23:59:59.999Z"},
      {1709251200000, "2024-03-01T00:00:00.000Z"},
      {4107542399999, "2100-02-28T23:59:59.999Z"},  // divisible by 100: no leap day
      {4107542400000, "2100-03-01T00:00:00.000Z"},
      {-11670955200000, "1600-02-29T12:00:00.000Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {1001, "1970-01-01T00:00:01.001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_timestamp(c.ms), c.text) << c.ms;
}

TEST(LogFormat, DayFileNames) {
  EXPECT_EQ(log_file_name(kNow), "mirefolio-2026-12-17.log");
  // Pruning accepts names of exactly 24 bytes only, so a change of the name's length would stop
  // old files from being deleted.
  EXPECT_EQ(log_file_name(kNow).size(), 24u);
  // One millisecond before 1970 belongs to the previous day, which requires rounding down.
  EXPECT_EQ(log_file_name(-1), "mirefolio-1969-12-31.log");
  EXPECT_EQ(log_date_text(0), "1970-01-01");
  EXPECT_EQ(log_level_word(LogLevel::Info), "INFO");
  EXPECT_EQ(log_level_word(LogLevel::Warn), "WARN");
  EXPECT_EQ(log_level_word(LogLevel::Error), "ERROR");
}

TEST(LogFormat, Sanitising) {
  const std::string han = "\xEA\xB0\x80";  // 가, three bytes
  std::string han1000, han1001;
  for (int i = 0; i < 1000; ++i) han1000 += han;
  han1001 = han1000 + han;
  struct Case {
    std::string in, out;
  };
  // In the last case the literal is split after \xFF, because the letter b would otherwise be read
  // as a further hexadecimal digit.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\tb", "a b"},
      {"x\r\ny", "x\\r\\ny"},
      {"\n\n", "\\n\\n"},
      {"back\\slash", "back\\slash"},
      {std::string(1000, 'a'), std::string(1000, 'a')},
      {std::string(1001, 'a'), std::string(1000, 'a') + "…"},
      {std::string(5000, 'a'), std::string(1000, 'a') + "…"},
      // Characters are counted, not bytes.
      {han1000, han1000},
      {han1001, han1000 + "…"},
      // A line break counts once, whatever it became.
      {std::string(999, 'a') + "\n\n", std::string(999, 'a') + "\\n…"},
      {std::string(999, 'a') + "\n", std::string(999, 'a') + "\\n"},
      // Bytes that are not UTF-8 are written as replacement characters.
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_log_text(c.in), c.out) << c.in.substr(0, 30);
  // The 1000 characters kept plus the ellipsis, although the text takes more than 3000 bytes.
  EXPECT_EQ(count_chars(sanitize_log_text(han1001)), 1001u);
}

class DailyLogTest : public testing::Test {
 protected:
  // Neither data nor logs exists at first, so a test that does not create them also checks that
  // the logger does.
  fs::path logs() const { return dir_.path() / "data" / "logs"; }
  fs::path day_file(std::int64_t ms) const { return logs() / log_file_name(ms); }

  TempDir dir_;
};

TEST_F(DailyLogTest, WritesOneLinePerEntryCreatingTheFolder) {
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "app_start", "version=0.2.0");
  append_log_line(log, kNow + 5, LogLevel::Warn, "lock\tslow", "a\r\nb\tc");
  append_log_line(log, kNow + 6, LogLevel::Error, "save", "실패");
  // The log object is still alive here. Its lines can be read already because they go straight to
  // the descriptor without a buffer.
  EXPECT_EQ(read_file(day_file(kNow)),
            "2026-12-17T13:45:06.789Z\tINFO\tapp_start\tversion=0.2.0\n"
            "2026-12-17T13:45:06.794Z\tWARN\tlock slow\ta\\r\\nb c\n"
            "2026-12-17T13:45:06.795Z\tERROR\tsave\t실패\n");
}

TEST_F(DailyLogTest, AppendsToAnExistingFileAndOpensANewFileEachUtcDay) {
  fs::create_directories(logs());
  write_file(day_file(kNow), "earlier\n");
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "a", "1");
  // The first millisecond of the next UTC day: dividing drops the time of day, and adding one
  // moves on by a day.
  std::int64_t midnight = (kNow / kDay + 1) * kDay;
  // The last millisecond of the old day still has to land in the old file, next to the line that
  // was there before the logger opened it.
  append_log_line(log, midnight - 1, LogLevel::Info, "b", "2");
  append_log_line(log, midnight, LogLevel::Info, "c", "3");
  EXPECT_EQ(read_file(day_file(kNow)),
            "earlier\n" + line_of(kNow, "INFO", "a", "1") + line_of(midnight - 1, "INFO", "b", "2"));
  EXPECT_EQ(read_file(day_file(midnight)), line_of(midnight, "INFO", "c", "3"));
}

// Fills today's file so that `room` bytes remain below the daily limit.
void prefill(const fs::path& file, std::uint64_t room) {
  fs::create_directories(file.parent_path());
  std::string filler(kLogDayLimit - room, 'x');
  // Ends the filler with a line feed so that the next entry starts on a line of its own.
  filler.back() = '\n';
  write_file(file, filler);
}

TEST_F(DailyLogTest, EntryThatWouldReachTheLimitBecomesTheCapLine) {
  const std::string fits = line_of(kNow, "INFO", "ev", "fits");
  // One byte more than the entry needs, so it brings the total to one below the limit and is still
  // written as it is.
  prefill(day_file(kNow), fits.size() + 1);
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "ev", "fits");            // total = limit - 1
  append_log_line(log, kNow + 1, LogLevel::Info, "e", "");             // would reach it
  append_log_line(log, kNow + 2, LogLevel::Info, "e", "");             // dropped
  append_log_line(log, kNow + 3, LogLevel::Error, "e", "");            // dropped
  std::string text = read_file(day_file(kNow));
  // The cap line is not counted against the limit, so the file ends up 93 bytes above it: 94 for
  // the cap line less the one byte that was free.
  EXPECT_EQ(text.size(), kLogDayLimit - 1 + cap_line(kNow + 1).size());
  EXPECT_THAT(text, testing::EndsWith(fits + cap_line(kNow + 1)));
}

TEST_F(DailyLogTest, EntryReachingTheLimitExactlyIsReplaced) {
  const std::string exact = line_of(kNow, "INFO", "ev", "exact");
  // Room for exactly this entry. Writing it would make the total equal to the limit, which already
  // counts as reaching it.
  prefill(day_file(kNow), exact.size());
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "ev", "exact");
  append_log_line(log, kNow + 1, LogLevel::Info, "x", "");  // would fit in a fresh day, still dropped
  std::string text = read_file(day_file(kNow));
  EXPECT_EQ(text.size(), kLogDayLimit - exact.size() + cap_line(kNow).size());
  EXPECT_THAT(text, testing::EndsWith("x\n" + cap_line(kNow)));
  // The next day starts afresh.
  append_log_line(log, kNow + kDay, LogLevel::Info, "next", "day");
  EXPECT_EQ(read_file(day_file(kNow + kDay)), line_of(kNow + kDay, "INFO", "next", "day"));
}

// A new DailyLog knows nothing of earlier runs, so the capped state has to be recovered from the
// last line of the file. The files here are far below the limit, which means the size cannot be
// what stops the entry.
TEST_F(DailyLogTest, ACappedDayStaysCappedAfterARestart) {
  struct Case {
    const char* name;
    std::string content;
    bool full;
  };
  const std::string ordinary = line_of(kNow - 10, "INFO", "a", "b");
  const Case cases[] = {
      {"cap line last", ordinary + cap_line(kNow - 5), true},
      {"cap line then trailing white space", ordinary + cap_line(kNow - 5) + "\n \t\n\xE3\x80\x80", true},
      {"page event named log_full", ordinary + line_of(kNow - 5, "INFO", "log_full", "x window=main"),
       true},
      {"cap line not last", cap_line(kNow - 5) + ordinary, false},
      {"log_full only in the detail", line_of(kNow - 5, "INFO", "a", "log_full"), false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    fs::create_directories(logs());
    // Truncates the file, so nothing from the previous case is left over.
    write_file(day_file(kNow), c.content);
    {
      // The inner scope destroys the log before the file is read, as the end of a process would.
      DailyLog log(logs());
      append_log_line(log, kNow, LogLevel::Info, "after", "restart");
    }
    // A capped file must stay unchanged to the byte, without even a second cap line; the other
    // files gain exactly one line.
    std::string expected = c.content + (c.full ? "" : line_of(kNow, "INFO", "after", "restart"));
    EXPECT_EQ(read_file(day_file(kNow)), expected) << c.name;
  }
}

TEST_F(DailyLogTest, AFullFileWithoutCapLineGetsNothingMore) {
  // No room is left and the last line is only filler, so the size found on opening has to stop the
  // entries by itself.
  prefill(day_file(kNow), 0);
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "a", "b");
  append_log_line(log, kNow + 1, LogLevel::Warn, "c", "d");
  // An unchanged size also shows that no cap line is added to a file that was already full when
  // opened.
  EXPECT_EQ(fs::file_size(day_file(kNow)), kLogDayLimit);
}

TEST_F(DailyLogTest, CapLineSeenInTheTailOfALargeFile) {
  // Only the last 300 bytes are read; the cap line must still be recognised
  // when the read starts in the middle of a multi-byte character.
  std::string content;
  while (content.size() < 2000) content += line_of(kNow - 10, "INFO", "한글", "가나다라마바사");
  // The 94 bytes of the cap line lie wholly within the last 300, while the text before it is at
  // least 2000 bytes long, so the read has to start partway through the file.
  content += cap_line(kNow - 5);
  fs::create_directories(logs());
  write_file(day_file(kNow), content);
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "after", "restart");
  EXPECT_EQ(read_file(day_file(kNow)), content);
}

TEST_F(DailyLogTest, PruningKeepsThirteenDaysBackAndForeignFiles) {
  fs::create_directories(logs());
  // On 2026-12-17: 2026-12-04 and later stay, 2026-12-03 and earlier go.
  const std::vector<std::string> gone = {"mirefolio-2026-12-03.log", "mirefolio-2025-01-01.log",
                                         "mirefolio-0000-00-00.log"};
  // The foreign names each break one part of the pattern: the length, a digit, the hyphen after
  // the prefix or the capital letter. Most carry a date old enough for deletion, so only the name
  // check keeps them.
  const std::vector<std::string> kept = {"mirefolio-2026-12-04.log", "mirefolio-2026-12-17.log",
                                         "mirefolio-2027-01-01.log", "mirefolio-2026-12-03.log.bak",
                                         "mirefolio-2026-1x-03.log", "mirefolio_2026-12-03.log",
                                         "Mirefolio-2026-12-03.log", "notes.txt"};
  for (const auto& n : gone) write_file(logs() / n, "old\n");
  for (const auto& n : kept) write_file(logs() / n, "keep\n");
  // The folder and the link below are dated before the cutoff and have well-formed names, so only
  // the check of the file type spares them.
  fs::create_directory(logs() / "mirefolio-2026-11-01.log");  // a folder named like a day file
  fs::path target = dir_.path() / "target.txt";
  write_file(target, "target\n");
  fs::create_symlink(target, logs() / "mirefolio-2026-11-02.log");

  DailyLog log(logs());
  // Called directly on a log that has not opened a file, since pruning uses nothing but the folder
  // path.
  prune_old_logs(log, kNow);
  for (const auto& n : gone) EXPECT_FALSE(fs::exists(logs() / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(logs() / n)) << n;
  EXPECT_TRUE(fs::is_directory(logs() / "mirefolio-2026-11-01.log"));
  EXPECT_TRUE(fs::is_symlink(logs() / "mirefolio-2026-11-02.log"));
  // Shows that the file behind the link was not touched either.
  EXPECT_EQ(read_file(target), "target\n");
}

TEST_F(DailyLogTest, PruningRunsOnlyWhenADayOpens) {
  fs::create_directories(logs());
  const fs::path old1 = logs() / "mirefolio-2026-12-01.log";
  const fs::path old2 = logs() / "mirefolio-2026-12-02.log";
  write_file(old1, "old\n");
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "first", "");
  EXPECT_FALSE(fs::exists(old1));
  // Created after the day was opened. It is old enough to go, so its survival shows that the
  // second entry did not prune.
  write_file(old2, "old\n");
  append_log_line(log, kNow + 1, LogLevel::Info, "same", "day");
  EXPECT_TRUE(fs::exists(old2));
  // A new date reopens the log, and the pruning that comes with it removes the file left over from
  // the day before.
  append_log_line(log, kNow + kDay, LogLevel::Info, "next", "day");
  EXPECT_FALSE(fs::exists(old2));
  // 2026-12-04 is now 14 days back from 2026-12-18 and goes too.
  EXPECT_FALSE(fs::exists(logs() / "mirefolio-2026-12-04.log"));
}

TEST_F(DailyLogTest, UncreatableFolderDropsEntriesAndEachEntryRetries) {
  // A regular file where the data folder should be blocks every attempt.
  const fs::path data = dir_.path() / "data";
  write_file(data, "not a folder");
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "lost", "1");
  // The failed attempt must not have recorded the day, or this entry would take the path for a
  // file that is already open.
  append_log_line(log, kNow + 1, LogLevel::Info, "lost", "2");
  EXPECT_EQ(read_file(data), "not a folder");
  fs::remove(data);
  append_log_line(log, kNow + 2, LogLevel::Info, "kept", "3");
  // Only the third entry is there: lost entries are dropped, not queued for later.
  EXPECT_EQ(read_file(day_file(kNow)), line_of(kNow + 2, "INFO", "kept", "3"));
}

TEST_F(DailyLogTest, UnopenableDayFileDropsTheEntryAndRetries) {
  // A folder cannot be opened for writing, so the open fails although the logs folder itself
  // exists. Pruning leaves it alone, as it carries today's date and is a folder.
  fs::create_directories(day_file(kNow));  // a folder in the file's place
  DailyLog log(logs());
  append_log_line(log, kNow, LogLevel::Info, "lost", "");
  // The folder is empty, so a plain remove is enough to clear the way for the next attempt.
  fs::remove(day_file(kNow));
  append_log_line(log, kNow + 1, LogLevel::Info, "kept", "");
  EXPECT_EQ(read_file(day_file(kNow)), line_of(kNow + 1, "INFO", "kept", ""));
}

TEST_F(DailyLogTest, ConcurrentEntriesNeverInterleave) {
  DailyLog log(logs());
  // Each line has 334 bytes, so the 1600 lines come to 534400 bytes, well below the daily limit,
  // and no entry is lost to the cap.
  constexpr int kThreads = 8, kEach = 200;
  const std::string detail(300, 'd');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        append_log_line(log, kNow, LogLevel::Info, "t" + std::to_string(t), detail);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(read_file(day_file(kNow)));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // The pattern has to match the whole line, so a fragment of another entry or a missing piece
    // would fail it.
    EXPECT_THAT(line, testing::MatchesRegex("2026-12-17T13:45:06\\.789Z\tINFO\tt[0-7]\td{300}"));
  }
  // Catches entries that vanished altogether, which the pattern check alone would miss.
  EXPECT_EQ(lines, kThreads * kEach);
}

// The process-wide logger can be set once per process, so everything that
// goes through it is checked in this one test.
TEST(GlobalLog, WriteLogReportErrorAndLogEvent) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  write_log(LogLevel::Info, "before", "set");  // no logger yet: nothing, no crash
  // Holds only as long as no other test in this process installs the global logger.
  ASSERT_EQ(global_log(), nullptr);
  ASSERT_TRUE(set_global_log(logs));
  // The second call must neither succeed nor redirect the log, which is why the folder is checked
  // again below.
  EXPECT_FALSE(set_global_log(dir.path() / "other"));
  ASSERT_NE(global_log(), nullptr);
  EXPECT_EQ(global_log()->logs_folder(), logs);

  write_log(LogLevel::Warn, "plain", "entry");
  testing::internal::CaptureStderr();
  report_error("watch_failed", "감시 실패");
  // The capture holds only the report_error text, so this also shows that write_log left standard
  // error alone.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "watch_failed: 감시 실패\n");
  log_event_command("warn", "page_warn", "w", "main");
  log_event_command("error", "page_error", "e", "file-1");
  // Levels are matched in lower case only, so this call and the next are expected as INFO.
  log_event_command("Warn", "mixed_case", "m", "main");
  log_event_command("ERROR", "upper_case", "u", "main");
  log_event_command("debug", "other", "o\tx", "file-2");

  std::string all;
  // The real clock chooses the day file, so the folder's files are read together instead of one
  // fixed name.
  for (const auto& e : fs::directory_iterator(logs)) all += read_file(e.path());
  std::vector<std::string> tails;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    EXPECT_THAT(line.substr(0, tab),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z"));
    // The timestamp depends on when the test runs, so it is cut off once its form has been
    // checked, and the rest is compared exactly.
    tails.push_back(line.substr(tab + 1));
  }
  // The entry written before the logger was set must be absent, and the tab in the last detail
  // must have become a blank.
  EXPECT_EQ(tails, (std::vector<std::string>{
                       "WARN\tplain\tentry",
                       "ERROR\twatch_failed\t감시 실패",
                       "WARN\tpage_warn\tw window=main",
                       "ERROR\tpage_error\te window=file-1",
                       "INFO\tmixed_case\tm window=main",
                       "INFO\tupper_case\tu window=main",
                       "INFO\tother\to x window=file-2",
                   }));
}

}  // namespace
}  // namespace mf
