/*
 * Sorts file names into images, attachments and event files by the text of the name; nothing here
 * opens a file. The image and attachment tests share one helper that cuts out and lower-cases the
 * extension, while event files are told by a longer suffix. The attachment test works by
 * exclusion, so it calls on the other tests and on the name rules.
 */
#include "core/vault/kinds.h"

#include "core/vault/chars.h"
#include "core/vault/name.h"

#include <array>
#include <string>
#include <utility>

namespace mf {

namespace {

// The text after the last ".", ASCII lower-cased; none without a dot or after a final dot.
std::optional<std::string> lowered_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) {
    return std::nullopt;
  }
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    c = chars::ascii_lower(c);
  }
  return ext;
}

}  // namespace

std::optional<std::string_view> image_mime_for_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kImages = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
  }};
  std::optional<std::string> ext = lowered_extension(name);
  if (!ext) {
    return std::nullopt;
  }
  for (const auto& [extension, mime] : kImages) {
    if (*ext == extension) {
      return mime;
    }
  }
  return std::nullopt;
}

bool is_image_name(std::string_view name) {
  return image_mime_for_name(name).has_value();
}

bool is_favorite_event_name(std::string_view name) {
  return chars::ends_with_ascii_nocase(name, ".favorite.json");
}

bool is_annotation_event_name(std::string_view name) {
  return chars::ends_with_ascii_nocase(name, ".annotation.json");
}

bool is_attachment_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // The dot must be neither first nor last, so "README", ".gitignore" and "x." stop here.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return false;
  }
  // An event file such as "01J.favorite.json" has the extension json and would pass as an
  // attachment without these suffix tests.
  if (name.front() == '.' || has_md_extension(name) || is_image_name(name) ||
    is_annotation_event_name(name) || is_favorite_event_name(name) || is_temp_name(name)) {
    return false;
  }
  std::optional<std::string> ext = lowered_extension(name);
  return ext && *ext != "canvas" && *ext != "base";
}

bool is_attachment_path(std::string_view name) {
  return is_image_name(name) || is_attachment_name(name);
}

bool has_hidden_component(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    if (path[start] == '.') {
      return true;
    }
    // For "a/.cache/x" the slash at 1 moves start to 2, where the dot is found; "a./b" has its dot
    // at the end of a component and gives false.
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  return false;
}

}  // namespace mf
