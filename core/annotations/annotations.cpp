/*
 * Rebuilds a note's annotations from the event files and records changes as new event files. For a
 * listing, all events are read, grouped by annotation id and folded into a state, and the passage
 * of each open annotation is then located in the current text. Anchors count in UTF-16 units while
 * the text is UTF-8, so the helpers convert between the two. A change is written as one more event
 * based on the heads the caller passes in; no existing event file is edited. No annotation is
 * cached between calls.
 */
#include "core/annotations/annotations.h"

#include <algorithm>
#include <map>

#include "core/base/name_key.h"
#include "core/base/sha256.h"
#include "core/base/ulid.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

const VaultPath& annotations_folder() {
  // Parsed once, on first use. value() throws if the constant is not a valid vault path.
  static const VaultPath path = parse_vault_path(kAnnotationsFolderPath).value();
  return path;
}

// The bytes of the UTF-8 sequence that begins with this byte (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Continuation bytes, 0xC0, 0xC1 and bytes above 0xF4 begin no valid sequence and count as 1, so
  // a scan always moves forward.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[i]));
    // Only four-byte sequences lie beyond U+FFFF and take a surrogate pair; a shorter sequence or
    // a stray byte is one unit.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

// The byte offset of a UTF-16 offset; none inside a character of two units or beyond the end.
std::optional<std::size_t> byte_offset_of(std::string_view text, std::uint64_t position) {
  std::uint64_t units = 0;
  std::size_t at = 0;
  // For an "a", a four-byte character and a "b", position 1 gives byte 1 and position 3 gives byte
  // 5. Position 2 falls inside the pair: the count jumps from 1 to 3 and there is no offset.
  while (units < position && at < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    units += length == 4 ? 2 : 1;
    // A sequence cut off at the end of the text must not carry the offset past it.
    at = std::min(at + length, text.size());
  }
  if (units != position) return std::nullopt;
  return at;
}

// Finds the occurrence of the quote, with prefix and suffix directly around it, that starts
// nearest the old position. The quote must not be empty, which relocate_anchor checks before
// calling.
std::optional<std::uint64_t> nearest_occurrence(std::string_view text, const AnnotationAnchor& anchor) {
  const std::string_view quote = anchor.quote, prefix = anchor.prefix, suffix = anchor.suffix;
  std::optional<std::uint64_t> best;
  std::uint64_t best_distance = 0;
  std::uint64_t units = 0;  // UTF-16 offset of byte `counted`
  std::size_t counted = 0;
  // The search resumes one character later, not after the quote, so overlapping occurrences count:
  // "aa" is found in "aaa" at 0 and at 1.
  for (std::size_t at = text.find(quote); at != std::string_view::npos;
       at = text.find(quote, at + sequence_length(static_cast<unsigned char>(text[at])))) {
    bool fits = at >= prefix.size() && text.substr(at - prefix.size(), prefix.size()) == prefix &&
                text.substr(at + quote.size()).starts_with(suffix);
    if (!fits) continue;
    // Counts only the stretch since the last fitting occurrence, so no part of the text is counted
    // twice.
    units += utf16_length(text.substr(counted, at - counted));
    counted = at;
    std::uint64_t distance = units > anchor.position ? units - anchor.position : anchor.position - units;
    // On a tie the earlier one stays: with position 10 and occurrences at 6 and 14, the answer is
    // 6.
    if (!best || distance < best_distance) {
      best = units;
      best_distance = distance;
    }
    // Later occurrences lie further on, so further away.
    if (units >= anchor.position) break;
  }
  return best;
}

// 26 characters of the Crockford alphabet (no I, L, O or U), in either letter case.
bool is_ulid_any_case(std::string_view text) {
  if (text.size() != 26) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    if (c >= '0' && c <= '9') return true;
    // Raised to upper case before the test, so "i" is refused just like "I".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
  });
}

std::vector<AnnotationEvent> read_annotation_events(const VaultStorage& storage) {
  std::vector<AnnotationEvent> events;
  for (const VaultPath& path : list_event_files(storage).annotations) {
    // A file that cannot be read or parsed is left out and does not fail the listing.
    if (auto event = read_annotation_event_file(storage.read_vault_file(path))) events.push_back(std::move(*event));
  }
  return events;
}

// One annotation from its events, or none when it is not the note's or does not fold.
std::optional<Annotation> annotation_of(std::span<const AnnotationEvent> group, const std::string& note_key,
                                        std::string_view text, const std::string& current_hash) {
  const AnnotationEvent* created = nullptr;
  for (const AnnotationEvent& event : group) {
    // If several events carry a body, the smallest event id wins, so the order in which files are
    // listed does not matter.
    if (event.body && (!created || event.event_id < created->event_id)) created = &event;
  }
  if (!created) return std::nullopt;
  const AnnotationBody& body = *created->body;
  if (!parse_vault_path(body.path) || nfc_key(body.path) != note_key) return std::nullopt;
  auto fold = fold_annotation_events(group);
  if (!fold) return std::nullopt;

  const AnnotationAnchor& anchor = fold->relink_anchor ? *fold->relink_anchor : body.anchor;
  // A new anchor was taken on another text: its passage is always searched for.
  const std::string_view stored_hash = anchor == body.anchor ? std::string_view(body.content_hash) : "";

  Annotation annotation;
  annotation.id = created->annotation_id;
  annotation.kind = body.kind;
  annotation.state = fold->state;
  annotation.comment = body.comment;
  annotation.suggestion = body.suggestion;
  annotation.quote = anchor.quote;
  // Only open annotations are searched for; the others get neither a range nor the orphaned mark.
  if (fold->state == AnnotationState::Open) {
    if (auto range = relocate_anchor(text, current_hash, stored_hash, anchor)) {
      annotation.from = range->first;
      annotation.to = range->second;
    } else {
      annotation.orphaned = true;
    }
  }
  annotation.created_ms = created->created_at;
  annotation.device = created->device;
  annotation.heads = std::move(fold->heads);
  return annotation;
}

}  // namespace

// Members keep the order in which they are added here, and a missing optional is written as null,
// not left out.
nlohmann::ordered_json annotation_to_json(const Annotation& annotation) {
  auto optional_json = [](const auto& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = annotation.id;
  j["kind"] = annotation_kind_name(annotation.kind);
  j["state"] = annotation_state_name(annotation.state);
  j["comment"] = annotation.comment;
  j["suggestion"] = optional_json(annotation.suggestion);
  j["quote"] = annotation.quote;
  j["from"] = optional_json(annotation.from);
  j["to"] = optional_json(annotation.to);
  j["orphaned"] = annotation.orphaned;
  j["createdMs"] = annotation.created_ms;
  j["device"] = annotation.device;
  j["heads"] = annotation.heads;
  return j;
}

std::string content_hash_hex(std::string_view text) { return sha256_hex_of(text); }

std::optional<std::pair<std::uint64_t, std::uint64_t>> relocate_anchor(std::string_view text,
                                                                       std::string_view current_hash,
                                                                       std::string_view stored_hash,
                                                                       const AnnotationAnchor& anchor) {
  const std::uint64_t quote_units = utf16_length(anchor.quote);
  // Same text as when the anchor was taken, so the stored position is tried first. An empty stored
  // hash never matches. If the quote is not at that position, the search below still runs.
  if (!current_hash.empty() && current_hash == stored_hash) {
    auto at = byte_offset_of(text, anchor.position);
    if (!at) return std::nullopt;
    if (text.substr(*at).starts_with(anchor.quote)) {
      // A quote of two Korean syllables at position 12 gives 12 and 14: units, not bytes, with the
      // end exclusive.
      return std::pair{std::uint64_t{anchor.position}, anchor.position + quote_units};
    }
  }
  if (anchor.quote.empty()) return std::nullopt;
  auto start = nearest_occurrence(text, anchor);
  if (!start) return std::nullopt;
  return std::pair{*start, *start + quote_units};
}

WorkspaceResult<std::vector<Annotation>> document_annotations(AnnotationSession session, const VaultPath& note,
                                                              std::string_view text) {
  if (session.file_window) return std::unexpected(WorkspaceError::outside_vault());
  // Only the event files of the listing are needed, not a walk over every note.
  std::vector<AnnotationEvent> events = read_annotation_events(session.storage);

  // The keys are views into the strings of `events`, which must not be changed while the map is in
  // use.
  std::map<std::string_view, std::vector<AnnotationEvent>> groups;
  for (const AnnotationEvent& event : events) groups[event.annotation_id].push_back(event);

  const std::string note_key = nfc_key(note.str());
  const std::string current_hash = content_hash_hex(text);
  std::vector<Annotation> annotations;
  // The map is ordered by id byte for byte, which is the order of the answer.
  for (const auto& [id, group] : groups) {
    if (auto annotation = annotation_of(group, note_key, text, current_hash)) {
      annotations.push_back(std::move(*annotation));
    }
  }
  return annotations;
}

WorkspaceResult<void> append_annotation_change(AnnotationSession session, std::string_view id,
                                               std::span<const std::string> heads, AnnotationChange change,
                                               std::string_view device) {
  if (session.file_window) return std::unexpected(WorkspaceError::outside_vault());
  // A change must name the events it builds on, so an empty list of heads is refused before
  // anything is written.
  if (heads.empty() || !is_ulid_any_case(id)) return std::unexpected(WorkspaceError::annotation_mismatch());

  AnnotationEvent event;
  event.event_id = new_ulid();
  // The id keeps the caller's letter case, because grouping compares ids byte for byte; the event
  // gets a new id, which also names its file.
  event.annotation_id = std::string(id);
  event.event = change == AnnotationChange::Resolve ? "resolved" : "reopened";
  event.based_on.assign(heads.begin(), heads.end());
  event.device = std::string(device);
  event.created_at = session.clock->now_ms();

  // The folder may not exist before the first change, so it is ensured before the file is created.
  if (auto folder = ensure_folder(session.storage, annotations_folder()); !folder) return folder;
  auto path = join_vault_path(annotations_folder(), annotation_event_file_name(event.event_id));
  if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
  if (auto created = session.storage.create_vault_file(*path, annotation_event_to_json(event)); !created) {
    return std::unexpected(map_storage_error(created.error(), path->str()));
  }
  return {};
}

}  // namespace mf
