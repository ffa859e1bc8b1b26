/*
 * Turns annotation events into the JSON text of their files and back. Writing fills one object and
 * leaves key order and layout to json_pretty_sorted. Reading is strict about the members that
 * identify an event and about a "created" event's body, but lenient elsewhere, where a member of
 * the wrong type counts as missing. Body and relink anchors share the key "anchor", so the event
 * word decides which field the reader fills.
 */
#include "core/annotations/annotation_event.h"

#include <limits>

#include "core/base/json.h"
#include "core/favorites/event_json.h"

namespace mf {

namespace {

// A missing member and one of another type both give "", so the caller cannot tell either from an
// empty string.
std::string string_or_empty(const nlohmann::json& object, const char* key) {
  const std::string* text = json_string_member(object, key);
  return text ? *text : std::string();
}

// A non-negative integer below 2^32, else 0.
std::uint32_t position_of(const nlohmann::json& anchor) {
  auto it = anchor.find("position");
  if (it == anchor.end() || !it->is_number_integer()) return 0;
  // The parser holds non-negative integers as unsigned and negative ones as signed, so each form
  // needs its own range test: 4294967296 becomes 0 here, -1 becomes 0 below. A number written as
  // 3.0 is floating point and has already given 0.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 0;
  }
  auto v = it->get<std::int64_t>();
  return v >= 0 && v <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(v) : 0;
}

// The member "anchor" when it is an object with a string "quote".
std::optional<AnnotationAnchor> anchor_of(const nlohmann::json& object) {
  auto it = object.find("anchor");
  if (it == object.end() || !it->is_object()) return std::nullopt;
  const std::string* quote = json_string_member(*it, "quote");
  if (!quote) return std::nullopt;
  return AnnotationAnchor{*quote, string_or_empty(*it, "prefix"), string_or_empty(*it, "suffix"), position_of(*it)};
}

// The path, a known type and the anchor are required. Without one of them there is no body, and
// parse_annotation_event then drops the whole "created" event.
std::optional<AnnotationBody> body_of(const nlohmann::json& object, std::optional<AnnotationAnchor> anchor) {
  auto document = object.find("document");
  if (document == object.end() || !document->is_object()) return std::nullopt;
  const std::string* path = json_string_member(*document, "path");
  const std::string* type = json_string_member(object, "type");
  if (!path || !type || !anchor) return std::nullopt;
  auto kind = parse_annotation_kind(*type);
  if (!kind) return std::nullopt;
  AnnotationBody body;
  body.path = *path;
  body.content_hash = string_or_empty(*document, "contentHash");
  body.kind = *kind;
  body.anchor = std::move(*anchor);
  body.comment = string_or_empty(object, "comment");
  // Left unset when missing, because an empty suggestion is a different value from none.
  if (const std::string* suggestion = json_string_member(object, "suggestion")) body.suggestion = *suggestion;
  return body;
}

}  // namespace

std::string_view annotation_kind_name(AnnotationKind kind) {
  switch (kind) {
    case AnnotationKind::Suggestion:
      return "suggestion";
    case AnnotationKind::Question:
      return "question";
    case AnnotationKind::Comment:
      break;
  }
  return "comment";
}

std::optional<AnnotationKind> parse_annotation_kind(std::string_view text) {
  if (text == "comment") return AnnotationKind::Comment;
  if (text == "suggestion") return AnnotationKind::Suggestion;
  if (text == "question") return AnnotationKind::Question;
  return std::nullopt;
}

nlohmann::json anchor_to_json(const AnnotationAnchor& anchor) {
  return nlohmann::json{
      {"position", anchor.position}, {"prefix", anchor.prefix}, {"quote", anchor.quote}, {"suffix", anchor.suffix}};
}

std::string annotation_event_to_json(const AnnotationEvent& event) {
  nlohmann::json j = nlohmann::json::object();
  j["annotationId"] = event.annotation_id;
  j["basedOn"] = event.based_on;
  j["createdAt"] = event.created_at;
  j["device"] = event.device;
  j["event"] = event.event;
  j["eventId"] = event.event_id;
  j["schemaVersion"] = 1;
  if (const auto& body = event.body) {
    j["anchor"] = anchor_to_json(body->anchor);
    j["author"] = nlohmann::json{{"type", "human"}};
    j["comment"] = body->comment;
    // "a/b.md" gives "b.md", and a path without a slash is its own file name. The reader ignores
    // this member and takes the path alone.
    std::size_t slash = body->path.rfind('/');
    std::string file_name = slash == std::string::npos ? body->path : body->path.substr(slash + 1);
    j["document"] = nlohmann::json{{"contentHash", body->content_hash}, {"fileName", file_name}, {"path", body->path}};
    if (body->suggestion) j["suggestion"] = *body->suggestion;
    j["type"] = annotation_kind_name(body->kind);
  }
  // Must stay after the body block, which would otherwise put its own anchor over this one.
  if (event.relink_anchor) j["anchor"] = anchor_to_json(*event.relink_anchor);
  return json_pretty_sorted(j);
}

std::optional<AnnotationEvent> parse_annotation_event(std::string_view bytes) {
  auto parsed = parse_event_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& object = *parsed;

  const std::string* word = json_string_member(object, "event");
  const std::string* event_id = json_string_member(object, "eventId");
  const std::string* annotation_id = json_string_member(object, "annotationId");
  if (!word || !event_id || !annotation_id) return std::nullopt;

  AnnotationEvent event;
  event.event_id = *event_id;
  event.annotation_id = *annotation_id;
  event.event = *word;
  // From here on a bad value does not reject the file: these three fall back to an empty list, ""
  // and 0.
  event.based_on = event_based_on(object);
  event.device = event_device(object);
  event.created_at = event_created_at(object);
  if (*word == "created") {
    event.body = body_of(object, anchor_of(object));
    if (!event.body) return std::nullopt;
  } else if (*word == "relinked") {
    // An unusable anchor leaves this unset and the event is still returned, unlike a "created"
    // one. Events with other words keep no anchor, even when the file has one.
    event.relink_anchor = anchor_of(object);
  }
  return event;
}

std::optional<AnnotationEvent> read_annotation_event_file(const StorageResult<std::string>& read) {
  if (!read) return std::nullopt;
  return parse_annotation_event(*read);
}

std::string annotation_event_file_name(std::string_view event_id) {
  return std::string(event_id) + std::string(kAnnotationEventSuffix);
}

}  // namespace mf
