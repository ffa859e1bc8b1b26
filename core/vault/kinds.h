#pragma once

#include <optional>
#include <string_view>

namespace mf {

// The image MIME type for a file name's extension (ASCII case-insensitive), or none.
std::optional<std::string_view> image_mime_for_name(std::string_view name);
bool is_image_name(std::string_view name);

// A file that is neither a note, an image, an event file, a hidden or temporary file, nor a
// canvas or base file.
bool is_attachment_name(std::string_view name);
bool is_attachment_path(std::string_view name);  // an image or an attachment

bool is_favorite_event_name(std::string_view name);
bool is_annotation_event_name(std::string_view name);

// True when some "/"-separated component begins with ".".
bool has_hidden_component(std::string_view path);

}  // namespace mf
