#include "core/workspace/names.h"

#include <fmt/format.h>

#include "core/vault/name.h"

namespace mf {

WorkspaceResult<VaultPath> note_path_for_title(const VaultPath& folder, std::string_view title) {
  auto file_name = note_file_name(title);
  if (!file_name) return std::unexpected(WorkspaceError::from_name(file_name.error()));
  auto path = join_vault_path(folder, *file_name);
  if (!path) return std::unexpected(WorkspaceError::from_path(path.error()));
  return std::move(*path);
}

WorkspaceResult<std::string> check_insertable_name(std::string_view name, bool allow_markdown) {
  std::string_view part = trim_white_space(name);
  if (auto sep = part.find_last_of("/\\"); sep != std::string_view::npos) part = part.substr(sep + 1);
  part = trim_white_space(part);

  bool refused = part.empty() || part.front() == '.' || (!allow_markdown && has_md_extension(part)) ||
                 !join_vault_path(VaultPath(), part);
  if (refused)
    return std::unexpected(
        WorkspaceError::from_storage(StorageError::invalid_path(fmt::format("이 이름의 파일은 넣지 않습니다: {}", part))));
  // Then the rules every name the user gives must pass (line breaks, reserved names, a trailing
  // dot, a name too long to save).
  if (auto named = validate_name(part); !named) return std::unexpected(WorkspaceError::from_name(named.error()));
  return std::string(part);
}

}  // namespace mf
