#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace mf {

enum class LogLevel { Info, Warn, Error };

// "INFO", "WARN", "ERROR".
std::string_view log_level_word(LogLevel level);

// Bytes of ordinary lines a day may hold; the entry reaching it becomes the
// cap line.
inline constexpr std::uint64_t kLogDayLimit = 5242880;
inline constexpr std::string_view kLogFullEvent = "log_full";
inline constexpr std::string_view kLogFullDetail = "오늘 로그가 상한에 닿아 더 적지 않는다";

// The daily log: one file per UTC day in the logs folder, opened for
// appending. Every failure inside is swallowed.
class DailyLog {
 public:
  explicit DailyLog(std::filesystem::path logs_folder);
  ~DailyLog();
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;

  const std::filesystem::path& logs_folder() const { return folder_; }

 private:
  friend void append_log_line(DailyLog&, std::int64_t, LogLevel, std::string_view,
                              std::string_view);

  std::filesystem::path folder_;
  std::mutex mu_;
  bool broken_ = false;            // an entry failed unexpectedly while holding the lock
  std::optional<std::string> day_;  // date text of the open file
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

// Sets the process-wide logger once; later calls change nothing and
// return false.
bool set_global_log(std::filesystem::path logs_folder);

// The process-wide logger, or null before set_global_log.
DailyLog* global_log();

// Appends an entry to the global logger at the current time; nothing
// before the logger is set. Writes only the file.
void write_log(LogLevel level, std::string_view event, std::string_view detail);

// write_log ERROR, then "{event}: {error_text}\n" on standard error.
void report_error(std::string_view event, std::string_view error_text);

// Appends one entry to the logger as of the given time.
void append_log_line(DailyLog& log, std::int64_t now_ms, LogLevel level, std::string_view event,
                     std::string_view detail);

// Deletes the day files dated before the UTC date of 13 days before now.
void prune_old_logs(const DailyLog& log, std::int64_t now_ms);

// "YYYY-MM-DD" of the UTC date (proleptic Gregorian, floor division).
std::string log_date_text(std::int64_t ms);

// "mirefolio-YYYY-MM-DD.log".
std::string log_file_name(std::int64_t ms);

// "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string format_log_timestamp(std::int64_t ms);

// Tabs become blanks, LF and CR the two characters \n and \r; the text is
// cut after 1000 characters and "…" appended.
std::string sanitize_log_text(std::string_view text);

// The page's log_event command: level "warn" gives WARN, "error" ERROR,
// anything else INFO; the detail is "{detail} window={label}".
void log_event_command(std::string_view level, std::string_view event, std::string_view detail,
                       std::string_view window_label);

}  // namespace mf
