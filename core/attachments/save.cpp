/*
 * Stores a pasted or dropped file for a note and works out the link to it. store_attachment
 * decides in steps: the session must allow a change, bytes must be present, then the name sends
 * the file down one of two paths, a generated image name or the kept name. Attachment folder and
 * file are created only after the name and the folder are accepted, so a refusal adds neither.
 * Both writers report a used-up series as an empty optional, apart from real errors.
 */
#include "core/attachments/save.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "core/base/utf8.h"
#include "core/fileops/fileops.h"
#include "core/fileops/prologue.h"
#include "core/session/session.h"
#include "core/vault/chars.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"
#include "core/workspace/names.h"

namespace mf {

namespace {

// Each try draws a new number; the bound ends the loop when a source keeps repeating itself.
constexpr int kPastedImageTries = 8;
constexpr std::uint32_t kNamedSeriesEnd = 1000;  // "{stem} 999{ext}" is the last try

// The refusals of this command reach the page inside "잘못된 경로: {}".
WorkspaceError refused(std::string text) {
  return WorkspaceError::from_storage(StorageError::invalid_path(std::move(text)));
}

bool ascii_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (chars::ascii_lower(a[i]) != chars::ascii_lower(b[i])) return false;
  }
  return true;
}

// The part of a name the vault would keep, as check_insertable_name cuts it.
std::string_view kept_part(std::string_view name) {
  std::string_view part = trim_white_space(name);
  // Drops the folders of a dropped path, so C:\Users\x\photo.png is judged as photo.png and the
  // rest of the path cannot cause a refusal. "dir/" leaves an empty part, which
  // check_insertable_name then refuses.
  if (auto sep = part.find_last_of("/\\"); sep != std::string_view::npos) part = part.substr(sep + 1);
  return trim_white_space(part);
}

// A character Windows refuses in a file name (besides "/", "\" and ":", which are no path
// component anyway), so that a vault shared with Windows stays syncable.
bool has_windows_forbidden_char(std::string_view name) {
  // next_scalar_lossy moves pos forward, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < name.size();) {
    if (is_forbidden_name_char(next_scalar_lossy(name, pos))) return true;
  }
  return false;
}

}  // namespace

nlohmann::ordered_json saved_attachment_json(const SavedAttachment& saved) {
  return nlohmann::ordered_json{{"path", saved.path.str()}, {"link", saved.link}};
}

bool is_generic_image_name(std::string_view name) {
  // image.avif is not in this list: it keeps its name, although an avif type is accepted for
  // nameless pictures.
  static constexpr std::array<std::string_view, 6> kGeneric = {"image.png",  "image.jpg", "image.jpeg",
                                                              "image.gif",  "image.webp", "image.bmp"};
  std::string_view trimmed = trim_white_space(name);
  for (std::string_view generic : kGeneric) {
    if (ascii_equal_nocase(trimmed, generic)) return true;
  }
  return false;
}

std::optional<std::string_view> pasted_image_extension(std::string_view mime) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {"image/png", "png"},
      {"image/jpeg", "jpg"},
      {"image/gif", "gif"},
      {"image/webp", "webp"},
      {"image/avif", "avif"},
      {"image/bmp", "bmp"},
  }};
  for (const auto& [type, extension] : kTypes) {
    // The whole text has to match: "image/PNG" gives png, "image/png; q=1" gives none.
    if (ascii_equal_nocase(mime, type)) return extension;
  }
  return std::nullopt;
}

WorkspaceResult<std::optional<VaultPath>> write_pasted_image(WindowSession& session, const VaultPath& folder,
                                                             std::string_view extension, std::string_view bytes,
                                                             const UlidSource& ulids) {
  for (int attempt = 0; attempt < kPastedImageTries; ++attempt) {
    const std::string name = fmt::format("image-{}.{}", ulids().random_decimal(), extension);
    auto target = join_vault_path(folder, name);
    if (!target) return std::unexpected(WorkspaceError::from_path(target.error()));
    auto created = session.storage.create_vault_file(*target, bytes);
    if (created) return std::optional<VaultPath>(std::move(*target));
    // Only a taken name leads to another draw; any other failure ends the loop at once, reported
    // with the path tried.
    if (created.error().kind != StorageError::Kind::AlreadyExists)
      return std::unexpected(map_storage_error(created.error(), target->str()));
  }
  return std::optional<VaultPath>();
}

WorkspaceResult<std::optional<VaultPath>> write_named_attachment(WindowSession& session, const VaultPath& folder,
                                                                 std::string_view stem, std::string_view extension,
                                                                 std::string_view bytes) {
  // Number 1 stands for the bare name, so the series is r.pdf, r 2.pdf and on to r 999.pdf. The
  // extension carries its dot here, unlike in write_pasted_image.
  return write_unique_file(session, folder, {std::string(stem), std::string(extension)}, bytes, NoteNames(), 1,
                           kNamedSeriesEnd);
}

WorkspaceResult<SavedAttachment> store_attachment(WindowSession& session, const VaultPath& note, std::string_view name,
                                                  std::string_view mime, std::string_view bytes,
                                                  const UlidSource& ulids) {
  if (auto begun = begin_vault_change(session, false); !begun) return std::unexpected(std::move(begun.error()));
  if (bytes.empty()) return std::unexpected(refused("파일 내용이 비어 있습니다"));

  const std::string_view trimmed = trim_white_space(name);
  // Tested on the whole trimmed name: " Image.JPEG " is nameless and its type decides, while
  // C:\x\image.png is a name and is kept as image.png.
  const bool nameless = trimmed.empty() || is_generic_image_name(trimmed);
  std::optional<std::string_view> image_extension;
  std::string kept;
  if (nameless) {
    image_extension = pasted_image_extension(mime);
    if (!image_extension) return std::unexpected(refused(fmt::format("이름 없는 파일은 그림만 붙여 넣을 수 있습니다: {}", mime)));
  } else {
    if (std::string_view part = kept_part(trimmed); has_windows_forbidden_char(part))
      return std::unexpected(refused(fmt::format("이 이름의 파일은 넣지 않습니다: {}", part)));
    auto checked = check_insertable_name(trimmed, false);
    if (!checked) return std::unexpected(std::move(checked.error()));
    kept = std::move(*checked);
  }

  // The setting as it is on disk now, kept by the session even when a later step fails.
  session.attachment_folder = load_session_settings(session.storage);
  auto folder = resolve_attachment_folder(note, session.attachment_folder);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Looks at the resolved folder, so the setting and the note's own folder both count.
  if (has_hidden_component(folder->str()))
    return std::unexpected(refused(fmt::format("점으로 시작하는 폴더에는 그림을 저장하지 않습니다: {}", folder->str())));
  // The first step here that creates something; refusals of name, type and folder have to stay
  // above it.
  if (auto made = ensure_folder(session.storage, *folder); !made) return std::unexpected(std::move(made.error()));

  WorkspaceResult<std::optional<VaultPath>> written;
  if (nameless) {
    written = write_pasted_image(session, *folder, *image_extension, bytes, ulids);
  } else {
    // The number goes before the last extension: a.tar.gz splits into "a.tar" and ".gz", so the
    // next name is a.tar 2.gz.
    const auto [stem, extension] = split_extension(kept);
    written = write_named_attachment(session, *folder, stem, extension, bytes);
  }
  if (!written) return std::unexpected(std::move(written.error()));
  // The outer result carried the errors of the write; this empty optional means that the names ran
  // out.
  if (!*written) return std::unexpected(refused(nameless ? "이미지 파일 이름을 만들지 못했습니다" : "첨부 파일 이름을 만들지 못했습니다"));
  return SavedAttachment{**written, relative_path_from_note(note, **written)};
}

}  // namespace mf
