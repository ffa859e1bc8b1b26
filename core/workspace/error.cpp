/*
 * Builds workspace errors, turns them into the text shown to the user, and translates storage
 * failures into them. The factories set a kind together with the one field that belongs to it, and
 * error_text reads that same field back, so the two must change together. ensure_folder shows the
 * path an error takes: a failed creation goes through map_storage_error and comes back as a
 * workspace error.
 */
#include "core/workspace/error.h"

#include <fmt/format.h>

namespace mf {

namespace {

using Kind = WorkspaceError::Kind;

// Leaves the optional parts empty; factories whose kind carries one fill it in afterwards.
WorkspaceError make(Kind kind, std::string path = {}) {
  WorkspaceError e;
  e.kind = kind;
  e.path = std::move(path);
  return e;
}

}  // namespace

WorkspaceError WorkspaceError::from_name(NameError error) {
  WorkspaceError e = make(Kind::Name);
  e.name = std::move(error);
  return e;
}
WorkspaceError WorkspaceError::already_exists(std::string path) { return make(Kind::AlreadyExists, std::move(path)); }
WorkspaceError WorkspaceError::not_found(std::string path) { return make(Kind::NotFound, std::move(path)); }
WorkspaceError WorkspaceError::read_only(std::string path) { return make(Kind::ReadOnly, std::move(path)); }
WorkspaceError WorkspaceError::in_use(std::string path) { return make(Kind::InUse, std::move(path)); }
WorkspaceError WorkspaceError::outside_vault() { return make(Kind::OutsideVault); }
WorkspaceError WorkspaceError::move_into_itself() { return make(Kind::MoveIntoItself); }
WorkspaceError WorkspaceError::attachments_only() { return make(Kind::AttachmentsOnly); }
WorkspaceError WorkspaceError::resolve_conflict_first() { return make(Kind::ResolveConflictFirst); }
WorkspaceError WorkspaceError::from_storage(StorageError error) {
  WorkspaceError e = make(Kind::Storage);
  e.storage = std::move(error);
  return e;
}
// The path error survives only as text inside an InvalidPath storage error, so callers can no
// longer tell its kind apart.
WorkspaceError WorkspaceError::from_path(const VaultPathError& error) {
  return from_storage(StorageError::invalid_path(error_text(error)));
}
WorkspaceError WorkspaceError::cannot_open(std::string read_error_text) {
  WorkspaceError e = make(Kind::CannotOpen);
  e.open_error = std::move(read_error_text);
  return e;
}
WorkspaceError WorkspaceError::annotation_mismatch() { return make(Kind::AnnotationMismatch); }
WorkspaceError WorkspaceError::from_settings(SettingsError error) {
  WorkspaceError e = make(Kind::Settings);
  e.settings = std::move(error);
  return e;
}
WorkspaceError WorkspaceError::with_message(std::string text) {
  WorkspaceError e = make(Kind::Message);
  e.message = std::move(text);
  return e;
}

std::string error_text(const WorkspaceError& e) {
  // There is no default case, which lets compilers warn when a new kind has no text here.
  switch (e.kind) {
    case Kind::Name:
      return e.name ? error_text(*e.name) : std::string();
    case Kind::AlreadyExists:
      return fmt::format("같은 이름의 노트가 이미 있습니다: {}", e.path);
    case Kind::NotFound:
      return fmt::format("파일이나 폴더가 없습니다: {}", e.path);
    case Kind::ReadOnly:
      return fmt::format("읽기 전용 파일이라 바꾸지 않았습니다: {}", e.path);
    case Kind::InUse:
      return fmt::format("다른 프로그램이 파일을 사용 중입니다. 잠시 후 다시 해 보세요: {}", e.path);
    case Kind::OutsideVault:
      return "서재 밖 파일 창에서는 할 수 없습니다";
    case Kind::MoveIntoItself:
      return "폴더를 자기 자신이나 그 안으로 옮길 수 없습니다";
    case Kind::AttachmentsOnly:
      return "첨부 파일만 옮기거나 이름을 바꿀 수 있습니다 (노트·숨김 파일은 안 됨)";
    case Kind::ResolveConflictFirst:
      return "충돌을 먼저 해결하세요 (디스크 버전 다시 읽기 또는 내 버전으로 저장)";
    case Kind::Storage:
      // The kind and its part are separate fields, so they can disagree: a default-constructed
      // error has the kind Storage but no storage error, and gives an empty text instead of
      // reading an empty optional.
      return e.storage ? error_text(*e.storage) : std::string();
    case Kind::CannotOpen:
      return fmt::format("문서를 열지 못했습니다: {}", e.open_error);
    case Kind::Settings:
      return e.settings ? error_text(*e.settings) : std::string();
    case Kind::AnnotationMismatch:
      return "첨삭할 글의 위치가 맞지 않습니다. 글을 다시 골라 주세요";
    case Kind::Message:
      return e.message;
  }
  return {};
}

WorkspaceError map_storage_error(const StorageError& error, std::string_view fallback_path) {
  switch (error.kind) {
    case StorageError::Kind::NotFound:
      // Only an empty path is replaced: NotFound of "" with the fallback "x.md" reports "x.md",
      // while NotFound of "a.md" keeps "a.md".
      return WorkspaceError::not_found(error.path.empty() ? std::string(fallback_path) : error.path);
    case StorageError::Kind::AlreadyExists:
      return WorkspaceError::already_exists(error.path);
    case StorageError::Kind::ReadOnly:
      return WorkspaceError::read_only(error.path);
    case StorageError::Kind::InUse:
      return WorkspaceError::in_use(error.path);
    // These kinds have no counterpart here; the whole storage error is kept, including its code.
    case StorageError::Kind::CannotModify:
    case StorageError::Kind::InvalidPath:
    case StorageError::Kind::Io:
      break;
  }
  return WorkspaceError::from_storage(error);
}

// Works from the inside out: for "a/b/c" in an empty vault, the calls descend until they reach the
// root, then "a", "a/b" and "a/b/c" are created on the way back. Folders already created stay when
// a later one fails.
WorkspaceResult<void> ensure_folder(const VaultStorage& storage, const VaultPath& folder) {
  if (folder.is_root()) return {};
  // A successful listing is the proof that the folder exists. Any listing failure, not just a
  // missing folder, leads on to the attempt to create it.
  if (storage.list_vault_dir(folder)) return {};
  // The parent's error is passed on unchanged, so it names the ancestor that failed rather than
  // the folder asked for.
  if (auto parent = ensure_folder(storage, vault_path_parent(folder).value_or(VaultPath())); !parent) return parent;
  auto created = storage.create_vault_folder(folder);
  if (created) return {};
  if (created.error().kind == StorageError::Kind::AlreadyExists) {
    // Someone else may have made it meanwhile; if it still cannot be listed, a file is in the way.
    if (storage.list_vault_dir(folder)) return {};
  }
  return std::unexpected(map_storage_error(created.error(), folder.str()));
}

}  // namespace mf
