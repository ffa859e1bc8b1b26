/*
 * Turns a favorite event into its JSON file text and back. The writer assembles the text by hand
 * in a fixed member order, so equal events give equal bytes; the reader parses through
 * parse_event_json, refuses the event when a required member is absent or of the wrong type, and
 * takes createdAt, device and basedOn leniently. The event word is not kept: reading reduces it to
 * the removed flag, and writing derives it again from that flag and based_on.
 */
#include "core/favorites/favorite_event.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/base/json.h"
#include "core/favorites/event_json.h"

namespace mf {

namespace {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view favorite_kind_name(FavoriteKind kind) { return kind == FavoriteKind::Folder ? "folder" : "note"; }

// The match is exact and case-sensitive, so "Note" gives none.
std::optional<FavoriteKind> parse_favorite_kind(std::string_view text) {
  if (text == "note") return FavoriteKind::Note;
  if (text == "folder") return FavoriteKind::Folder;
  return std::nullopt;
}

std::string format_rank(double rank) {
  // JSON has no infinity or NaN. The null written here is refused as a rank by
  // parse_favorite_event, so such an event cannot be read back.
  if (!std::isfinite(rank)) return "null";
  if (rank == 0.0) return std::signbit(rank) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, e.g. "-1.5e-07".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, rank, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // Splits the text into bare digits and an exponent: "1.5e-07" gives digits "15" and exponent -7.
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // std::from_chars does not accept a leading plus; left in place, "+16" would leave the exponent
  // at 0.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    // The point lies before all digits: 1.25e-05 has digits "125" and exponent -5, so four zeros
    // follow "0." to give 0.0000125.
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto whole = static_cast<std::size_t>(exponent) + 1;
      // With too few digits the whole part is filled up with zeros: 1e15 needs 16 places, so "1"
      // gets 15 zeros and ".0". Otherwise the point falls inside, as in 123.456 with three whole
      // digits.
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

std::string favorite_event_to_json(const FavoriteEvent& event) {
  std::string based_on = "[]";
  if (!event.based_on.empty()) {
    based_on = "[\n";
    for (std::size_t i = 0; i < event.based_on.size(); ++i) {
      based_on += "    " + json_string(event.based_on[i]);
      based_on += i + 1 < event.based_on.size() ? ",\n" : "\n";
    }
    based_on += "  ]";
  }
  // Removal is tested first, so a removed event with an empty based_on is still written as
  // "removed".
  std::string_view word = event.removed ? "removed" : event.based_on.empty() ? "added" : "changed";

  std::string out = "{\n";
  out += "  \"basedOn\": " + based_on + ",\n";
  out += "  \"createdAt\": " + std::to_string(event.created_at) + ",\n";
  out += "  \"device\": " + json_string(event.device) + ",\n";
  out += "  \"event\": " + json_string(word) + ",\n";
  out += "  \"eventId\": " + json_string(event.event_id) + ",\n";
  out += "  \"favoriteId\": " + json_string(event.favorite_id) + ",\n";
  out += "  \"kind\": " + json_string(favorite_kind_name(event.kind)) + ",\n";
  out += "  \"path\": " + json_string(event.path) + ",\n";
  out += "  \"rank\": " + format_rank(event.rank) + ",\n";
  out += "  \"schemaVersion\": 1\n";
  out += "}\n";
  return out;
}

std::optional<FavoriteEvent> parse_favorite_event(std::string_view bytes) {
  auto parsed = parse_event_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& object = *parsed;

  auto version = object.find("schemaVersion");
  if (version == object.end() || !json_is_integer_one(*version)) return std::nullopt;
  auto rank = object.find("rank");
  if (rank == object.end() || !rank->is_number()) return std::nullopt;
  double rank_value = rank->get<double>();
  // A rank such as 1e400 parses as an infinity rather than failing the text, so it has to be
  // refused here.
  if (!std::isfinite(rank_value)) return std::nullopt;

  const std::string* event_id = json_string_member(object, "eventId");
  const std::string* favorite_id = json_string_member(object, "favoriteId");
  const std::string* path = json_string_member(object, "path");
  const std::string* kind_text = json_string_member(object, "kind");
  const std::string* word = json_string_member(object, "event");
  if (!event_id || !favorite_id || !path || !kind_text || !word) return std::nullopt;
  auto kind = parse_favorite_kind(*kind_text);
  if (!kind) return std::nullopt;

  FavoriteEvent event;
  event.event_id = *event_id;
  event.favorite_id = *favorite_id;
  event.path = *path;
  event.kind = *kind;
  event.rank = rank_value;
  // Any other string, "Removed" included, leaves the favorite in place.
  event.removed = *word == "removed";
  event.created_at = event_created_at(object);
  event.device = event_device(object);
  event.based_on = event_based_on(object);
  return event;
}

std::optional<FavoriteEvent> read_favorite_event_file(const StorageResult<std::string>& read) {
  if (!read) return std::nullopt;
  return parse_favorite_event(*read);
}

std::string favorite_event_file_name(std::string_view event_id) {
  return std::string(event_id) + std::string(kFavoriteEventSuffix);
}

}  // namespace mf
