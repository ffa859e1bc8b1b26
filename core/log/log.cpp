/*
 * Appends tab-separated entries to one file per UTC day, deletes day files that have grown too old
 * and stops writing once a day reaches its byte limit. write_log, report_error and
 * log_event_command reach append_log_line through the process-wide logger, which set_global_log
 * installs once. append_log_line holds the logger's mutex while it opens the day's file if needed,
 * formats the line and writes it. The open day, the descriptor and the byte count change together
 * under that mutex. Errors are swallowed, so a caller is not told that an entry was lost.
 */
#include "core/log/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/base/clock.h"
#include "core/base/utf8.h"

namespace mf {
namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::int64_t kPruneAgeMs = 13 * kDayMs;
// Has to exceed the length of a cap line, which is 94 bytes with the present text, so that the
// whole line lies within the tail.
constexpr std::size_t kTailBytes = 300;
constexpr std::size_t kMaxLogChars = 1000;

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Integer division in C++ truncates toward zero, which would put times before 1970 on the wrong
// day: -1 / kDayMs is 0 with a remainder, and the correction makes it -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil civil_from_days(std::int64_t z) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
  // lengths follow one formula. For z = 0 the steps give era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, which is 1970-01-01.
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a March-based year, so they belong to the next calendar year.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Zero padding keeps the text at a fixed width for years 0000 to 9999, so comparing two such texts
// as strings compares the dates. prune_old_logs depends on this.
std::string date_text_of_days(std::int64_t days) {
  Civil c = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "mirefolio-" + DDDD-DD-DD + ".log", exactly 24 bytes.
bool is_day_file_name(std::string_view name) {
  if (name.size() != 24) return false;
  if (name.substr(0, 10) != "mirefolio-" || name.substr(20) != ".log") return false;
  // Only the shape is checked, not the calendar, so 0000-00-00 passes as a date.
  for (std::size_t i : {10, 11, 12, 13, 15, 16, 18, 19})
    if (!is_digit(name[i])) return false;
  return name[14] == '-' && name[17] == '-';
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Drops trailing Unicode White_Space. A multi-byte white-space character
// starts with a lead byte, so matching its encoding at the end is exact.
std::string_view trim_end_white_space(std::string_view s) {
  static constexpr std::string_view kWide[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
      "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  for (;;) {
    if (s.empty()) return s;
    char last = s.back();
    // The range from \t to \r also takes in line feed, vertical tab and form feed.
    if (last == ' ' || (last >= '\t' && last <= '\r')) {
      s.remove_suffix(1);
      continue;
    }
    bool trimmed = false;
    for (std::string_view w : kWide) {
      if (ends_with(s, w)) {
        s.remove_suffix(w.size());
        trimmed = true;
        break;
      }
    }
    // The loop ends only when neither an ASCII nor a wide blank was removed, so mixed runs such as
    // a line feed followed by U+3000 disappear completely.
    if (!trimmed) return s;
  }
}

// Whether the last line of the file's final bytes is a cap line; nullopt
// when the file cannot be opened or read a second time.
std::optional<bool> tail_has_cap_line(const std::filesystem::path& path) {
  // Needs a descriptor of its own, because the one append_log_line holds is opened for writing
  // only.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::uint64_t size = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) size = static_cast<std::uint64_t>(st.st_size);
  // The read may begin in the middle of a line or of a character. That does no harm, since only
  // the bytes after the last line feed are searched.
  std::uint64_t from = size > kTailBytes ? size - kTailBytes : 0;
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::string tail;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    tail.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::string_view text = trim_end_white_space(tail);
  std::size_t lf = text.rfind('\n');
  std::string_view last = lf == std::string_view::npos ? text : text.substr(lf + 1);
  // The tabs on both sides tie the match to the event column. A detail that merely ends in
  // log_full has no tab after it and does not match.
  return last.find("\tlog_full\t") != std::string_view::npos;
}

// A write may accept only part of the bytes, so the rest is tried again; an error other than EINTR
// drops what remains.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string make_line(std::int64_t now, LogLevel level, std::string_view event,
                      std::string_view detail) {
  // Event and detail are sanitised here, so an entry has exactly three tabs and one line feed,
  // whatever the caller passed.
  return fmt::format("{}\t{}\t{}\t{}\n", format_log_timestamp(now), log_level_word(level),
                     sanitize_log_text(event), sanitize_log_text(detail));
}

std::atomic<DailyLog*> g_log{nullptr};

}  // namespace

std::string_view log_level_word(LogLevel level) {
  switch (level) {
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Info:
      break;
  }
  // Info leaves the switch to arrive here, as would a value outside the enumerators.
  return "INFO";
}

DailyLog::DailyLog(std::filesystem::path logs_folder) : folder_(std::move(logs_folder)) {}

DailyLog::~DailyLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string log_date_text(std::int64_t ms) { return date_text_of_days(floor_div(ms, kDayMs)); }

std::string log_file_name(std::int64_t ms) { return "mirefolio-" + log_date_text(ms) + ".log"; }

std::string format_log_timestamp(std::int64_t ms) {
  const std::int64_t days = floor_div(ms, kDayMs);
  // Never negative, because days was rounded down: for ms = -1, days is -1 and in_day is 86399999,
  // which prints as 23:59:59.999.
  const std::int64_t in_day = ms - days * kDayMs;  // 0 .. kDayMs-1
  const std::int64_t h = in_day / 3600000, m = in_day / 60000 % 60, s = in_day / 1000 % 60,
                     milli = in_day % 1000;
  return fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", date_text_of_days(days), h, m, s, milli);
}

std::string sanitize_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() < 4096 ? text.size() + 8 : 4096);
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    // Tested before the next character is decoded, so a text of exactly 1000 characters stays
    // whole and only a 1001st brings the ellipsis.
    if (count == kMaxLogChars) {
      out += "…";
      break;
    }
    char32_t c = next_scalar_lossy(text, pos);
    ++count;
    switch (c) {
      case U'\t':
        out.push_back(' ');
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      default:
        append_utf8(out, c);
    }
  }
  return out;
}

void prune_old_logs(const DailyLog& log, std::int64_t now_ms) {
  // Subtracting from a time close to INT64_MIN would overflow, so the result is clamped.
  const std::int64_t then = now_ms >= INT64_MIN + kPruneAgeMs ? now_ms - kPruneAgeMs : INT64_MIN;
  const std::string cutoff = log_date_text(then);
  DIR* dir = ::opendir(log.logs_folder().c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!is_day_file_name(name)) continue;
    struct stat st {};
    // Does not follow links, so a symbolic link named like a day file is recognised as a link and
    // left in place.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    // Strictly earlier, so the file dated exactly 13 days back is kept.
    if (name.substr(10, 10) < std::string_view(cutoff)) ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(dir);
}

void append_log_line(DailyLog& log, std::int64_t now, LogLevel level, std::string_view event,
                     std::string_view detail) {
  // The outer try covers a failure to lock, where broken_ must not be touched; the inner one runs
  // with the lock held and may set it.
  try {
    std::lock_guard lock(log.mu_);
    if (log.broken_) return;
    try {
      std::string today = log_date_text(now);
      if (log.day_ && *log.day_ == today) {
        if (log.written_ >= kLogDayLimit) return;
      } else {
        if (log.fd_ >= 0) ::close(log.fd_);
        // Cleared together with day_ before anything below can fail. An early return then leaves
        // no closed descriptor behind, and the next entry tries the whole opening again.
        log.fd_ = -1;
        log.day_.reset();
        prune_old_logs(log, now);
        std::error_code ec;
        std::filesystem::create_directories(log.folder_, ec);
        if (ec) return;
        const std::filesystem::path path = log.folder_ / log_file_name(now);
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return;
        std::optional<bool> capped = tail_has_cap_line(path);
        // An unreadable tail counts as not capped, and the file size alone then decides.
        if (capped.value_or(false)) {
          log.written_ = kLogDayLimit;
        } else {
          struct stat st {};
          log.written_ =
              ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        }
        // The day is recorded only after the file has opened, because a matching day_ makes later
        // entries skip this branch and use fd_ directly.
        log.day_ = std::move(today);
        log.fd_ = fd;
        if (log.written_ >= kLogDayLimit) return;
      }
      std::string line = make_line(now, level, event, detail);
      // Reaching the limit exactly counts as too much. The cap line replaces the entry and is
      // written in full past the limit, while written_ is set to the limit so that later entries
      // of the day are dropped.
      if (log.written_ + line.size() >= kLogDayLimit) {
        line = make_line(now, LogLevel::Warn, kLogFullEvent, kLogFullDetail);
        log.written_ = kLogDayLimit;
      } else {
        log.written_ += line.size();
      }
      write_all(log.fd_, line);
    } catch (...) {
      // Nothing resets this, so after an unexpected exception the logger stays silent for good.
      log.broken_ = true;
    }
  } catch (...) {
    // Locking itself failed: the entry is dropped.
  }
}

bool set_global_log(std::filesystem::path logs_folder) {
  try {
    auto* fresh = new DailyLog(std::move(logs_folder));
    DailyLog* expected = nullptr;
    // Only the first caller swaps its logger in for null; one that loses the race deletes its own
    // and returns false. No file is opened until the first entry.
    if (g_log.compare_exchange_strong(expected, fresh)) return true;
    delete fresh;
  } catch (...) {
  }
  return false;
}

DailyLog* global_log() { return g_log.load(); }

void write_log(LogLevel level, std::string_view event, std::string_view detail) {
  if (DailyLog* log = g_log.load()) append_log_line(*log, now_ms(), level, event, detail);
}

void report_error(std::string_view event, std::string_view error_text) {
  write_log(LogLevel::Error, event, error_text);
  try {
    // Standard error gets the text unsanitised and even when no logger is set.
    std::string text = fmt::format("{}: {}\n", event, error_text);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

void log_event_command(std::string_view level, std::string_view event, std::string_view detail,
                       std::string_view window_label) {
  LogLevel lv = LogLevel::Info;
  // The match is exact and case-sensitive, so "Warn" and "ERROR" are logged as INFO.
  if (level == "warn") lv = LogLevel::Warn;
  else if (level == "error") lv = LogLevel::Error;
  try {
    write_log(lv, event, fmt::format("{} window={}", detail, window_label));
  } catch (...) {
  }
}

}  // namespace mf
