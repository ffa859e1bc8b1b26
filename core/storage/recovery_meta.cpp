/*
 * Turns a recovery record's metadata into JSON text and back. Writing fills an ordered JSON
 * object, so the fields come out in a fixed sequence; reading parses the text strictly, then
 * checks field after field and stops at the first fault, whose description becomes the error. The
 * kind names go through one pair of functions in both directions, so a name the writer puts down
 * is one the reader takes. Nothing is kept between calls.
 */
#include "core/storage/recovery_meta.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/json.h"

namespace mf {

namespace {

using nlohmann::json;
using Fault = std::unexpected<std::string>;

// Only JSON integers count: nlohmann keeps 1, -1 and 1.0 apart as unsigned, integer and float.
std::optional<std::uint64_t> as_unsigned(const json& v, std::uint64_t max) {
  if (v.type() == json::value_t::number_unsigned) {
    auto n = v.get<std::uint64_t>();
    if (n <= max) return n;
  } else if (v.type() == json::value_t::number_integer) {
    auto n = v.get<std::int64_t>();  // only "-0" reaches here with a value >= 0
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_signed(const json& v) {
  if (v.type() == json::value_t::number_integer) return v.get<std::int64_t>();
  if (v.type() == json::value_t::number_unsigned) {
    auto n = v.get<std::uint64_t>();
    // Positive integers arrive as unsigned, so an ordinary 10 takes this branch.
    // 9223372036854775808 is one past the limit and is refused here instead of wrapping to a
    // negative time in the cast.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

Fault missing(std::string_view key) { return Fault(fmt::format("missing field `{}`", key)); }

Fault invalid(std::string_view key, const json& v, std::string_view expected) {
  return Fault(fmt::format("invalid value for `{}`: {}, expected {}", key, json_compact(v), expected));
}

}  // namespace

std::string_view recovery_kind_name(RecoveryKind kind) {
  switch (kind) {
    case RecoveryKind::RecoveryPoint:
      return "recovery_point";
    case RecoveryKind::ConflictCopy:
      return "conflict_copy";
    case RecoveryKind::OwnSave:
      return "own_save";
  }
  // Reached only by a value outside the enum, such as one made by a cast; the fallback is still a
  // name the reader accepts.
  return "recovery_point";
}

std::optional<RecoveryKind> parse_recovery_kind(std::string_view name) {
  if (name == "recovery_point") return RecoveryKind::RecoveryPoint;
  if (name == "conflict_copy") return RecoveryKind::ConflictCopy;
  if (name == "own_save") return RecoveryKind::OwnSave;
  return std::nullopt;
}

std::string serialize_recovery_meta(const RecoveryMeta& meta) {
  // ordered_json keeps insertion order, where the plain json type sorts its keys, so the order of
  // the assignments below is the order in the file.
  nlohmann::ordered_json out;
  out["version"] = meta.version;
  out["kind"] = recovery_kind_name(meta.kind);
  out["doc"] = meta.doc;
  out["len"] = meta.len;
  out["created_ms"] = meta.created_ms;
  if (meta.resolved_ms)
    out["resolved_ms"] = *meta.resolved_ms;
  else
    out["resolved_ms"] = nullptr;
  out["sha256"] = meta.sha256;
  return json_pretty_ordered(out);
}

std::expected<RecoveryMeta, std::string> parse_recovery_meta(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return Fault(parsed.error());
  const json& obj = *parsed;
  // A text such as `[]` or `"x"` is valid JSON and passes the parser, so the shape is settled
  // before a key is looked up.
  if (!obj.is_object()) return Fault(fmt::format("expected a JSON object, found {}", obj.type_name()));

  // The pointers returned here point into `parsed`, which lives until the function returns.
  auto field = [&](std::string_view key) -> const json* {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  };

  RecoveryMeta meta;
  const json* v = field("version");
  if (!v) return missing("version");
  // The limit is applied before the cast below, so 4294967296 is an error and not version 0. Any
  // number in range passes, whatever version it names.
  auto version = as_unsigned(*v, std::numeric_limits<std::uint32_t>::max());
  if (!version) return invalid("version", *v, "an unsigned 32-bit integer");
  meta.version = static_cast<std::uint32_t>(*version);

  v = field("kind");
  if (!v) return missing("kind");
  std::optional<RecoveryKind> kind;
  // get_ref throws on a value that is not a string, so the type test comes first. A number and an
  // unknown name both leave `kind` empty and share one error.
  if (v->is_string()) kind = parse_recovery_kind(v->get_ref<const std::string&>());
  if (!kind) return invalid("kind", *v, "one of `recovery_point`, `conflict_copy`, `own_save`");
  meta.kind = *kind;

  v = field("doc");
  if (!v) return missing("doc");
  if (!v->is_string()) return invalid("doc", *v, "a string");
  meta.doc = v->get<std::string>();

  v = field("len");
  if (!v) return missing("len");
  auto len = as_unsigned(*v, std::numeric_limits<std::uint64_t>::max());
  if (!len) return invalid("len", *v, "an unsigned 64-bit integer");
  meta.len = *len;

  v = field("created_ms");
  if (!v) return missing("created_ms");
  auto created = as_signed(*v);
  if (!created) return invalid("created_ms", *v, "a signed 64-bit integer");
  meta.created_ms = *created;

  v = field("resolved_ms");
  // An absent key and an explicit null both leave the optional empty.
  if (v && !v->is_null()) {
    auto resolved = as_signed(*v);
    if (!resolved) return invalid("resolved_ms", *v, "a signed 64-bit integer or null");
    meta.resolved_ms = *resolved;
  }

  v = field("sha256");
  if (!v) return missing("sha256");
  // Any string passes, the empty one too; neither its length nor its digits are checked here.
  if (!v->is_string()) return invalid("sha256", *v, "a string");
  meta.sha256 = v->get<std::string>();

  return meta;
}

}  // namespace mf
