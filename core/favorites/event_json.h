#pragma once

// The reading that every kind of event file in `.mirefolio` shares (favorites now, annotations
// later): the same JSON rules and the same lenient members.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mf {

// One JSON text, read strictly (parse_json_strict: no byte-order mark, no repeated key, nothing
// but white space after it, at most 128 levels), except that a number too large for a double
// reads as the infinity of its sign instead of failing the whole text: a member that the reader
// ignores, or one that reads as 0, must not cost the event.
std::expected<nlohmann::json, std::string> parse_event_json(std::string_view bytes);

// "basedOn": the string elements of the array, in order (others are skipped); empty otherwise.
std::vector<std::string> event_based_on(const nlohmann::json& object);
// "createdAt": an integer that fits a signed 64-bit integer; 0 for anything else or none.
std::int64_t event_created_at(const nlohmann::json& object);
// "device": the string, or "".
std::string event_device(const nlohmann::json& object);

}  // namespace mf
