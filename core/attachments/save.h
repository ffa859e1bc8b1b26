#pragma once

// Saving a pasted or dropped file beside a note: stored under a new name in the note's attachment
// folder (never over an existing file), answered with the link text the page writes into the note.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/ulid.h"
#include "core/session/window_session.h"
#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

struct SavedAttachment {
  VaultPath path;
  std::string link;  // relative to the note's folder, nothing escaped

  friend bool operator==(const SavedAttachment&, const SavedAttachment&) = default;
};

// {"path", "link"}, in this order.
nlohmann::ordered_json saved_attachment_json(const SavedAttachment& saved);

// Where the random bits of generated image names come from.
using UlidSource = std::function<Ulid()>;

// The names clipboards and browsers give pasted pictures ("image.png", ...), whole name, any ASCII case.
bool is_generic_image_name(std::string_view name);

// The extension (without its dot) a nameless picture of this MIME type is saved with; none for
// every other type (SVG included: it needs a name).
std::optional<std::string_view> pasted_image_extension(std::string_view mime);

// Stores the bytes in the note's attachment folder (the settings read again from disk). A named
// file keeps its name, numbered "{stem} {n}{ext}" when taken; a nameless picture is named
// "image-{random}.{ext}".
WorkspaceResult<SavedAttachment> store_attachment(WindowSession& session, const VaultPath& note, std::string_view name,
                                                  std::string_view mime, std::string_view bytes,
                                                  const UlidSource& ulids = new_ulid_parts);

// Up to 8 generated names; none when all were taken.
WorkspaceResult<std::optional<VaultPath>> write_pasted_image(WindowSession& session, const VaultPath& folder,
                                                             std::string_view extension, std::string_view bytes,
                                                             const UlidSource& ulids = new_ulid_parts);

// "{stem}{ext}", then "{stem} 2{ext}" up to 999; none when all were taken.
WorkspaceResult<std::optional<VaultPath>> write_named_attachment(WindowSession& session, const VaultPath& folder,
                                                                 std::string_view stem, std::string_view extension,
                                                                 std::string_view bytes);

}  // namespace mf
