#pragma once

// One change of one favorite, as the small JSON file in `.mirefolio/favorites` that records it.
// Files are written once and never changed; every computer and the phone client add their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace/storage.h"

namespace mf {

enum class FavoriteKind { Note, Folder };

std::string_view favorite_kind_name(FavoriteKind kind);  // "note" or "folder"
std::optional<FavoriteKind> parse_favorite_kind(std::string_view text);

inline constexpr std::string_view kFavoriteEventSuffix = ".favorite.json";
inline constexpr std::string_view kFavoritesFolderPath = ".mirefolio/favorites";

struct FavoriteEvent {
  std::string event_id;
  std::string favorite_id;
  std::vector<std::string> based_on;  // the heads its writer saw; empty for an added favorite
  std::string device;
  std::string path;
  std::int64_t created_at = 0;
  double rank = 0.0;
  FavoriteKind kind = FavoriteKind::Note;
  bool removed = false;

  friend bool operator==(const FavoriteEvent&, const FavoriteEvent&) = default;
};

// The shortest decimal text that reads back as the same double: plain with at least one digit
// after the point when the first digit's exponent is within -5..15, else d.ddde±x.
std::string format_rank(double rank);

// The file text: members in byte order of their keys, two-space indentation, final line feed.
std::string favorite_event_to_json(const FavoriteEvent& event);

// The event of a file text, or none when it is not one JSON object with schemaVersion the
// integer 1, a finite number rank and string ids, path, event and kind ("note" or "folder").
std::optional<FavoriteEvent> parse_favorite_event(std::string_view bytes);

// Nothing for a failed read, else the parsed bytes.
std::optional<FavoriteEvent> read_favorite_event_file(const StorageResult<std::string>& read);

std::string favorite_event_file_name(std::string_view event_id);

}  // namespace mf
