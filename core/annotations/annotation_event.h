#pragma once

// One step in the life of an annotation, as the small JSON file in `.mirefolio/annotations` that
// records it. The phone client creates annotations (and marks them applied or relinks them);
// this program only resolves and reopens them. Files are written once and never changed.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace/storage.h"

namespace mf {

inline constexpr std::string_view kAnnotationEventSuffix = ".annotation.json";
inline constexpr std::string_view kAnnotationsFolderPath = ".mirefolio/annotations";

enum class AnnotationKind { Comment, Suggestion, Question };

std::string_view annotation_kind_name(AnnotationKind kind);  // "comment", "suggestion", "question"
std::optional<AnnotationKind> parse_annotation_kind(std::string_view text);

// Where the annotated passage was: its text, the text around it and its start in UTF-16 code
// units.
struct AnnotationAnchor {
  std::string quote;
  std::string prefix;
  std::string suffix;
  std::uint32_t position = 0;

  friend bool operator==(const AnnotationAnchor&, const AnnotationAnchor&) = default;
};

// What a "created" event carries.
struct AnnotationBody {
  std::string path;           // the annotated note
  std::string content_hash;   // hex SHA-256 of the note's text when the anchor was taken, or ""
  AnnotationKind kind = AnnotationKind::Comment;
  AnnotationAnchor anchor;
  std::string comment;
  std::optional<std::string> suggestion;

  friend bool operator==(const AnnotationBody&, const AnnotationBody&) = default;
};

struct AnnotationEvent {
  std::string event_id;
  std::string annotation_id;
  std::string event;  // the event word as read: "created", "resolved", "reopened", "applied", "relinked", ...
  std::vector<std::string> based_on;
  std::string device;
  std::int64_t created_at = 0;
  std::optional<AnnotationBody> body;             // a "created" event's
  std::optional<AnnotationAnchor> relink_anchor;  // a "relinked" event's new anchor

  friend bool operator==(const AnnotationEvent&, const AnnotationEvent&) = default;
};

// {"position", "prefix", "quote", "suffix"}, the "anchor" member of a file.
nlohmann::json anchor_to_json(const AnnotationAnchor& anchor);

// The file text: members in byte order of their keys, two-space indentation per level, final
// line feed. A body adds "anchor", "author", "comment", "document", "type" (and "suggestion");
// a relink anchor is written as "anchor" in place of the body's.
std::string annotation_event_to_json(const AnnotationEvent& event);

// The event of a file text, or none when it is not one JSON object with string "event",
// "eventId" and "annotationId", or a "created" event without a whole body.
std::optional<AnnotationEvent> parse_annotation_event(std::string_view bytes);

// Nothing for a failed read, else the parsed bytes.
std::optional<AnnotationEvent> read_annotation_event_file(const StorageResult<std::string>& read);

std::string annotation_event_file_name(std::string_view event_id);

}  // namespace mf
