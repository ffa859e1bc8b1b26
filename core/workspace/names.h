#pragma once

// Names chosen for new notes and for files brought into the vault, checked into WorkspaceErrors.

#include <string>
#include <string_view>

#include "core/vault/path.h"
#include "core/workspace/error.h"

namespace mf {

// The path of the note a title names in a folder: `note_file_name`, then joined onto the folder.
WorkspaceResult<VaultPath> note_path_for_title(const VaultPath& folder, std::string_view title);

// The name an outside file takes in the vault: the last component of what was given (after "/"
// or "\"), trimmed; refused when empty, hidden, not one component, or a note while
// `allow_markdown` is false, and then by the name rules (validate_name) as any name a user gives.
WorkspaceResult<std::string> check_insertable_name(std::string_view name, bool allow_markdown);

}  // namespace mf
