/*
 * Turns a SaveError into the Korean sentence the page shows, by visiting whichever alternative its
 * variant holds; storage and recovery errors supply their own text.
 */
#include "core/save/save_error.h"

#include <fmt/format.h>

namespace mf {

bool SaveError::is_not_found() const {
  const StorageError* e = storage_error();
  return e != nullptr && e->kind == StorageError::Kind::NotFound;
}

std::string error_text(const SaveError& error) {
  // std::visit needs a matching overload for each alternative of SaveError::value, so an
  // alternative added to the variant also needs a text here.
  struct Visitor {
    std::string operator()(const StorageError& e) const { return error_text(e); }
    std::string operator()(const RecoveryError& e) const { return display_recovery_error(e); }
    std::string operator()(ReadOnlyReason reason) const {
      return fmt::format("읽기 전용 문서다: {}", read_only_reason_name(reason));
    }
    std::string operator()(const SaveError::Conflict& c) const {
      return fmt::format("다른 곳에서 파일이 바뀌어 저장하지 않았다 (충돌 보관본 {})", recovery_id_debug(c.copy));
    }
    std::string operator()(const SaveError::ReplaceIncomplete& r) const {
      return fmt::format("교체 중 실패해 대상 파일이 없다. 새 내용은 임시 파일 {}에 있다: {}", r.temp.str(),
                         error_text(r.cause));
    }
  };
  return std::visit(Visitor{}, error.value);
}

}  // namespace mf
