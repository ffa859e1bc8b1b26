/*
 * Writes a copy of a note beside it, or bytes from elsewhere into a vault folder, under the first
 * free numbered name. Both entry points call begin_vault_change before anything else, then try
 * candidates in rising order. A candidate is skipped when the listed notes have its name or when
 * the exclusive create finds it on disk; any other failure ends the search. copy_in_core leaves
 * the loop to write_unique_file, while duplicate_document_core runs its own with another name
 * pattern.
 */
#include <fmt/format.h>

#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/names.h"

namespace mf {

namespace {

constexpr std::uint32_t kFirstDuplicate = 2;
// Exclusive end: duplicates try 2 to 999, which is 998 names, and copy_in_core, starting at 1,
// tries 999.
constexpr std::uint32_t kSeriesEnd = 1000;

// UTF-8 continuation bytes have the form 10xxxxxx, 0x80 to 0xBF; such a byte is never the start of
// a character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The note's file name without its last three bytes (its ".md"); empty when nothing sensible is left.
std::string duplicate_stem(const VaultPath& path) {
  std::optional<std::string> name = vault_path_file_name(path);
  if (!name || name->size() <= 3) return {};
  const std::size_t cut = name->size() - 3;
  // If the first byte cut off is a continuation byte, the cut splits a character and the stem
  // would be invalid UTF-8. In "a가x" the cut is at index 2, the second byte of the Hangul
  // character, so the stem is empty and the copy becomes " (2).md".
  if (is_continuation_byte((*name)[cut])) return {};
  return name->substr(0, cut);
}

enum class Created { Yes, Taken };

// Creates the file exclusively; a name taken on disk is not an error but a reason to try the next.
WorkspaceResult<Created> create_candidate(const VaultStorage& storage, const VaultPath& target, std::string_view bytes) {
  auto created = storage.create_vault_file(target, bytes);
  if (created) return Created::Yes;
  // The create itself tells whether the name is free, so a file that appears after the listing is
  // never overwritten.
  if (created.error().kind == StorageError::Kind::AlreadyExists) return Created::Taken;
  return std::unexpected(map_storage_error(created.error(), target.str()));
}

}  // namespace

WorkspaceResult<std::string> duplicate_document_core(WindowSession& session, const VaultPath& path) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  // The source is read once, before any name is tried, and its bytes are written without decoding.
  auto bytes = session.storage.read_vault_file(path);
  if (!bytes) return std::unexpected(map_storage_error(bytes.error(), path.str()));
  const VaultPath folder = vault_path_parent(path).value_or(VaultPath::root());
  const std::string stem = duplicate_stem(path);

  auto listed = listed_note_names(session);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Refers into the object held by `listed`, which has to outlive the loop.
  const NoteNames& avoid = **listed;

  for (std::uint32_t n = kFirstDuplicate; n < kSeriesEnd; ++n) {
    // Every numbered name must still be a valid note title (leading dot, length, ...).
    const std::string title = fmt::format("{} ({})", stem, n);
    // A refused title ends the search, since later numbers only make the name longer. A stem of
    // 199 letters becomes 203 with " (2)" and fails the limit of 200.
    if (auto named = note_file_name(title); !named) return std::unexpected(WorkspaceError::from_name(named.error()));
    auto target = join_vault_path(folder, title + ".md");
    if (!target) return std::unexpected(vault_path_error_to_workspace(target.error()));
    if (avoid.taken(*target)) continue;
    auto created = create_candidate(session.storage, *target, *bytes);
    if (!created) return std::unexpected(std::move(created.error()));
    if (*created == Created::Yes) return target->str();
  }
  return std::unexpected(already_exists_error(path.str()));
}

WorkspaceResult<std::string> copy_in_core(WindowSession& session, const VaultPath& dir, std::string_view name,
                                          std::string_view bytes) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  auto checked = check_insertable_name(name, true);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (has_hidden_component(dir.str()))
    return std::unexpected(WorkspaceError::from_storage(
        StorageError::invalid_path(fmt::format("점으로 시작하는 폴더에는 넣지 않습니다: {}", dir.str()))));
  // The listing itself is not used; the call reports a missing or unreadable folder under the
  // folder's own path before a write is tried.
  if (auto listed = session.storage.list_vault_dir(dir); !listed)
    return std::unexpected(map_storage_error(listed.error(), dir.str()));

  // Only names with the note extension compete with listed notes. For other files the set stays
  // empty and the disk alone decides, so "photo.png" can sit beside "Photo.png" where the file
  // system tells them apart.
  std::shared_ptr<const NoteNames> avoid = std::make_shared<const NoteNames>();
  if (has_md_extension(*checked)) {
    auto names = listed_note_names(session);
    if (!names) return std::unexpected(std::move(names.error()));
    avoid = std::move(*names);
  }
  // Starting at 1 tries the file's own name before any numbered one.
  auto written = write_unique_file(session, dir, split_extension(*checked), bytes, *avoid, 1, kSeriesEnd);
  if (!written) return std::unexpected(std::move(written.error()));
  if (!*written) return std::unexpected(already_exists_error(*checked));
  return (*written)->str();
}

// Tries the numbers from `first` up to but not including `end`. A path means the file was written,
// an empty optional means that each name was taken, and an error means the search stopped early.
WorkspaceResult<std::optional<VaultPath>> write_unique_file(WindowSession& session, const VaultPath& dir,
                                                            const std::pair<std::string, std::string>& stem_ext,
                                                            std::string_view bytes, const NoteNames& avoid,
                                                            std::uint32_t first, std::uint32_t end) {
  const auto& [stem, extension] = stem_ext;
  for (std::uint32_t n = first; n < end; ++n) {
    // Number 1 stands for the bare name: "report.pdf", then "report 2.pdf".
    std::string candidate = n == 1 ? fmt::format("{}{}", stem, extension) : fmt::format("{} {}{}", stem, n, extension);
    // A numbered name is longer: it must still pass the name rules.
    if (auto named = validate_name(candidate); !named) return std::unexpected(WorkspaceError::from_name(named.error()));
    auto target = join_vault_path(dir, candidate);
    if (!target) return std::unexpected(vault_path_error_to_workspace(target.error()));
    if (avoid.taken(*target)) continue;
    auto created = create_candidate(session.storage, *target, bytes);
    if (!created) return std::unexpected(std::move(created.error()));
    if (*created == Created::Yes) return std::optional<VaultPath>(std::move(*target));
  }
  return std::optional<VaultPath>();
}

}  // namespace mf
