#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mf {

// Why a file or folder name chosen by the user is refused.
struct NameError {
  enum class Kind { Empty, InvalidChar, LeadingDot, TrailingDotOrSpace, Reserved, TooLong };

  Kind kind = Kind::Empty;
  std::string character;   // InvalidChar: the character as UTF-8
  std::string name;        // Reserved: the name as checked
  std::size_t count = 0;   // TooLong: Unicode scalar values in the name

  friend bool operator==(const NameError&, const NameError&) = default;
};

std::string error_text(const NameError& error);

// A character no file or folder name may hold: a C0 or C1 control, or one of \ / : * ? " < > |.
bool is_forbidden_name_char(char32_t c);

// Removes Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

// The trimmed name, or why it cannot name a file or folder.
std::expected<std::string, NameError> validate_name(std::string_view name);

// The note file name for a title: trimmed, one trailing ".md" (any ASCII case) dropped, the stem
// checked by the name rules, then ".md" appended.
std::expected<std::string, NameError> note_file_name(std::string_view title);

// The longest file name the system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

inline constexpr std::string_view kTempSuffix = ".mirefolio-tmp";

// A dot, then at least one byte, then ".mirefolio-tmp": the name of some file's temporary sibling.
bool is_temp_name(std::string_view name);
// The name a temporary name of the long form stands for ("." + name + ".mirefolio-tmp").
std::optional<std::string> temp_base_name(std::string_view name);
// The name of a file's temporary sibling: "." + name + ".mirefolio-tmp"; when that would not fit
// in kMaxFileNameBytes, the short form "." + the name's first bytes (cut at a character) + "~" +
// the first 16 hexadecimal digits of the SHA-256 of the whole name + ".mirefolio-tmp", which
// fits and still names one file: temp_name_for(name) == temp tells which file a temp is of.
std::string temp_name_for(std::string_view name);
// True for a temporary name that may be of the short form (it ends with "~" and 16 lower-case
// hexadecimal digits before the suffix); which file it belongs to only temp_name_for can tell.
bool is_short_temp_name(std::string_view name);

bool is_hidden_name(std::string_view name);
bool is_internal_folder_name(std::string_view name);
bool is_event_store_path(std::string_view path);
bool has_md_extension(std::string_view name);

// (stem, extension) split at the last "."; the extension keeps its dot and is empty when the
// only dot is the first character.
std::pair<std::string, std::string> split_extension(std::string_view name);

}  // namespace mf
