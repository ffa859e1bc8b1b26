/*
 * Loads a vault's settings from its own JSON file or, when an .obsidian folder can be listed, from
 * Obsidian's files, and saves changes into the own file. Loading is lenient: a missing or unusable
 * value becomes a default or none. Saving is strict: check_base compares the hash the page was
 * given with the file on disk, a merge function edits the object parsed from those bytes and keeps
 * the keys it does not know, and write_settings_file replaces the file only while it still holds
 * them. The to_json and from_json functions form the page's side, whose key names differ from
 * those in the files.
 */
#include "core/workspace/settings.h"

#include <fmt/format.h>

#include "core/base/json.h"
#include "core/base/sha256.h"
#include "core/vault/name.h"

namespace mf {

namespace {

// Detail for the Unreadable error when the file is valid JSON but its top value is something else,
// such as an array.
constexpr std::string_view kNotAnObject = "JSON 객체가 아닙니다";

// Parsed once, on the first call, and kept for the life of the process, so callers may hold the
// reference. The same goes for the two folders below.
const VaultPath& settings_path() {
  static const VaultPath path = parse_vault_path(kSettingsFilePath).value();
  return path;
}
const VaultPath& mirefolio_folder() {
  static const VaultPath path = parse_vault_path(".mirefolio").value();
  return path;
}
const VaultPath& obsidian_folder() {
  static const VaultPath path = parse_vault_path(".obsidian").value();
  return path;
}

// The pointer leads into `value` and lives no longer than it. A key that holds JSON null still
// gives a pointer; null is returned for no value, a non-object or a missing key.
const nlohmann::json* member(const std::optional<nlohmann::json>& value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// A text of slashes alone becomes empty, which check_settings_folder then refuses. The result is a
// view into the argument.
std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// The reader's own wording without the library's "[json.exception...] " tag.
std::string syntax_detail(std::string message) {
  // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ..."; a message
  // without the closing "] " stays whole.
  if (message.starts_with("[json.exception.")) {
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

// The old file as an object to merge into (an empty one without old bytes).
std::expected<nlohmann::json, SettingsError> parse_old_object(const std::optional<std::string>& old_bytes) {
  // Without a file the merge starts from nothing, which makes the first save the same code path as
  // later ones.
  if (!old_bytes) return nlohmann::json::object();
  // Unlike loading, a file that does not parse is an error here: merging into an empty object
  // instead would wipe out what the user has in it.
  auto parsed = parse_json_strict(*old_bytes);
  if (!parsed) return std::unexpected(SettingsError::unreadable(syntax_detail(std::move(parsed.error()))));
  if (!parsed->is_object()) return std::unexpected(SettingsError::unreadable(std::string(kNotAnObject)));
  return std::move(*parsed);
}

// No value removes the key instead of writing null, and erasing a key that is not there does
// nothing.
void set_or_remove(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
  if (value) {
    object[key] = *value;
  } else {
    object.erase(key);
  }
}

// Takes pointers so that the list does not copy the strings. Folders without a value are passed
// over, since "not set" is a valid setting; the text of the first bad one is returned for the
// error message.
std::optional<std::string> first_refused(std::initializer_list<const std::optional<std::string>*> folders) {
  for (const auto* folder : folders) {
    if (*folder && !check_settings_folder(**folder)) return **folder;
  }
  return std::nullopt;
}

// An unset text becomes an explicit null, so the page finds the key in either case.
nlohmann::ordered_json optional_to_json(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// ---- readers of the page's values ----

std::string type_name(const nlohmann::json& value) {
  // Strings and numbers are quoted with their value so that the message shows what was sent; the
  // default covers the library's remaining types, such as binary.
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::string: return fmt::format("string \"{}\"", value.get_ref<const std::string&>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return fmt::format("number {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

// For the number 5 where a string is needed: "invalid type: number 5, expected a string".
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_name(value), expected);
}

using Fields = std::vector<const nlohmann::json*>;  // null: missing

// The values of the named fields, from an object by key or from an array by position.
std::expected<Fields, std::string> struct_fields(const nlohmann::json& value, std::string_view name,
                                                 std::initializer_list<const char*> keys) {
  // The pointers lead into `value`, which has to outlive them, and stand in the order of `keys`,
  // so callers index them by position.
  Fields fields;
  if (value.is_object()) {
    // Unknown keys of the object are ignored, and a missing one leaves a null pointer for the
    // caller to judge.
    for (const char* key : keys) {
      auto it = value.find(key);
      fields.push_back(it == value.end() ? nullptr : &*it);
    }
    return fields;
  }
  if (value.is_array()) {
    // Positions have meaning only when the length fits: three elements for VaultSettings give
    // "invalid length 3, expected struct VaultSettings with 4 elements".
    if (value.size() != keys.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                         name, keys.size()));
    }
    for (const auto& element : value) fields.push_back(&element);
    return fields;
  }
  return std::unexpected(invalid_type(value, fmt::format("struct {}", name)));
}

// A missing field and an explicit null fail differently: "missing field `trash`" is the form of
// the first, "invalid type: null, expected a string" that of the second.
std::expected<std::string, std::string> required_string(const nlohmann::json* field, const char* key) {
  if (!field) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!field->is_string()) return std::unexpected(invalid_type(*field, "a string"));
  return field->get<std::string>();
}

// The outer result tells whether the value was acceptable, the inner one whether there is a text;
// missing and null are both a success without text.
std::expected<std::optional<std::string>, std::string> optional_string(const nlohmann::json* field) {
  if (!field || field->is_null()) return std::optional<std::string>();
  if (!field->is_string()) return std::unexpected(invalid_type(*field, "a string or null"));
  return std::optional<std::string>(field->get<std::string>());
}

}  // namespace

// ---- errors ----

std::string error_text(const SettingsError& error) {
  using Kind = SettingsError::Kind;
  // There is no default, so a compiler that warns about unhandled enumerators points here when a
  // kind is added. error.text is used by InvalidFolder and Unreadable alone.
  switch (error.kind) {
    case Kind::InvalidFolder:
      return fmt::format("쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): {}", error.text);
    case Kind::UsesObsidian:
      return "이 서재는 Obsidian 설정을 씁니다. 설정은 Obsidian에서 바꿔 주세요";
    case Kind::NotObsidian:
      return "Obsidian 설정을 쓰는 서재가 아닙니다";
    case Kind::Unreadable:
      return fmt::format("orvane 설정 파일을 읽지 못했습니다: {}", error.text);
    case Kind::ChangedElsewhere:
      return "다른 곳에서 설정이 바뀌었습니다. 설정을 다시 열어 확인해 주세요";
  }
  return {};
}

// ---- JSON forms ----

nlohmann::ordered_json to_json(const NewNoteLocation& location) {
  // The folder key is written for the Folder kind only, matching new_note_location_from_json,
  // which asks for it only then.
  nlohmann::ordered_json j;
  switch (location.kind) {
    case NewNoteLocation::Kind::Root: j["kind"] = "root"; break;
    case NewNoteLocation::Kind::Current: j["kind"] = "current"; break;
    case NewNoteLocation::Kind::Folder:
      j["kind"] = "folder";
      j["folder"] = location.folder;
      break;
  }
  return j;
}

// These are the page's words. In the settings file the vault's trash is called "local" instead.
nlohmann::ordered_json to_json(TrashLocation trash) { return trash == TrashLocation::System ? "system" : "vault"; }

// The page's keys are not the file's: attachmentFolder here is attachmentFolderPath there. Keys
// must match those vault_settings_from_json reads.
nlohmann::ordered_json to_json(const VaultSettings& settings) {
  nlohmann::ordered_json j;
  j["attachmentFolder"] = settings.attachment_folder;
  j["newNote"] = to_json(settings.new_note);
  j["templateFolder"] = optional_to_json(settings.template_folder);
  j["trash"] = to_json(settings.trash);
  return j;
}

nlohmann::ordered_json to_json(const NoteSpaces& spaces) {
  nlohmann::ordered_json j;
  j["slipBoxFolder"] = optional_to_json(spaces.slip_box_folder);
  j["inboxFolder"] = optional_to_json(spaces.inbox_folder);
  j["quickMemoFolder"] = optional_to_json(spaces.quick_memo_folder);
  return j;
}

nlohmann::ordered_json to_json(SettingsSource source) {
  return source == SettingsSource::Obsidian ? "obsidian" : "mirefolio";
}

// base is the hash of the own file as loaded, null when there was none to read; the page hands it
// back with a save so that check_base can notice a change in between.
nlohmann::ordered_json to_json(const SettingsView& view) {
  nlohmann::ordered_json j;
  j["source"] = to_json(view.source);
  j["settings"] = to_json(view.settings);
  j["spaces"] = to_json(view.spaces);
  j["savedCopy"] = view.saved_copy ? to_json(*view.saved_copy) : nlohmann::ordered_json(nullptr);
  j["base"] = optional_to_json(view.base);
  return j;
}

// Only the shape is checked here. Whether the folder is acceptable is decided when the settings
// are merged, so {"kind":"folder","folder":".."} passes this point and fails there.
std::expected<NewNoteLocation, std::string> new_note_location_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum NewNoteLocation"));
  auto kind_field = value.find("kind");
  if (kind_field == value.end()) return std::unexpected(std::string("missing field `kind`"));
  if (!kind_field->is_string()) return std::unexpected(invalid_type(*kind_field, "variant identifier"));
  const std::string& kind = kind_field->get_ref<const std::string&>();
  if (kind == "root") return NewNoteLocation::root();
  if (kind == "current") return NewNoteLocation::current();
  if (kind == "folder") {
    auto it = value.find("folder");
    // {"kind":"folder"} alone gives "missing field `folder`", while root and current ignore a
    // folder sent along with them.
    auto folder = required_string(it == value.end() ? nullptr : &*it, "folder");
    if (!folder) return std::unexpected(std::move(folder.error()));
    return NewNoteLocation::in_folder(std::move(*folder));
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected one of `root`, `current`, `folder`", kind));
}

std::expected<TrashLocation, std::string> trash_location_from_json(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "enum TrashLocation"));
  const std::string& text = value.get_ref<const std::string&>();
  if (text == "system") return TrashLocation::System;
  if (text == "vault") return TrashLocation::Vault;
  return std::unexpected(fmt::format("unknown variant `{}`, expected `system` or `vault`", text));
}

// The first field that fails decides the error, in the order of the key list; the indexes below
// follow that list and must change with it.
std::expected<VaultSettings, std::string> vault_settings_from_json(const nlohmann::json& value) {
  auto fields = struct_fields(value, "VaultSettings", {"attachmentFolder", "newNote", "templateFolder", "trash"});
  if (!fields) return std::unexpected(std::move(fields.error()));
  VaultSettings settings;
  auto attachment = required_string((*fields)[0], "attachmentFolder");
  if (!attachment) return std::unexpected(std::move(attachment.error()));
  settings.attachment_folder = std::move(*attachment);
  // This reader takes a reference, so the null pointer of a missing field has to be caught before
  // it is dereferenced; trash needs the same below.
  if (!(*fields)[1]) return std::unexpected(std::string("missing field `newNote`"));
  auto new_note = new_note_location_from_json(*(*fields)[1]);
  if (!new_note) return std::unexpected(std::move(new_note.error()));
  settings.new_note = std::move(*new_note);
  auto template_folder = optional_string((*fields)[2]);
  if (!template_folder) return std::unexpected(std::move(template_folder.error()));
  settings.template_folder = std::move(*template_folder);
  if (!(*fields)[3]) return std::unexpected(std::string("missing field `trash`"));
  auto trash = trash_location_from_json(*(*fields)[3]);
  if (!trash) return std::unexpected(std::move(trash.error()));
  settings.trash = *trash;
  return settings;
}

std::expected<NoteSpaces, std::string> note_spaces_from_json(const nlohmann::json& value) {
  auto fields = struct_fields(value, "NoteSpaces", {"slipBoxFolder", "inboxFolder", "quickMemoFolder"});
  if (!fields) return std::unexpected(std::move(fields.error()));
  NoteSpaces spaces;
  // In the same order as the keys above, since the loop pairs them by index.
  std::optional<std::string>* targets[] = {&spaces.slip_box_folder, &spaces.inbox_folder, &spaces.quick_memo_folder};
  for (std::size_t i = 0; i < 3; ++i) {
    auto folder = optional_string((*fields)[i]);
    if (!folder) return std::unexpected(std::move(folder.error()));
    *targets[i] = std::move(*folder);
  }
  return spaces;
}

// ---- checks ----

bool check_settings_folder(std::string_view text) {
  // A folder is relative to the vault and uses "/" only. Refusing components that begin with "."
  // covers ".", ".." and hidden folders such as .obsidian in one rule.
  if (text.empty() || text.find('\\') != std::string_view::npos || text.starts_with('/')) return false;
  // The bound includes size() so that a trailing slash is caught: in "a/" the second round starts
  // at 2, finds an empty component and refuses. In "a/b" the last round sets start to 4, past the
  // size of 3, and the loop ends.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    std::string_view component = text.substr(start, slash - start);
    if (component.empty() || component.starts_with('.')) return false;
    start = slash + 1;
  }
  return true;
}

// Wider than check_settings_folder: one leading "./" or "/" and trailing slashes are set aside
// first. "./img/" is checked as "img" and passes; "//img" is checked as "/img" and fails.
bool is_valid_attachment_folder(std::string_view text) {
  if (text.find('\\') != std::string_view::npos) return false;
  if (text.starts_with("./")) {
    text.remove_prefix(2);
  } else if (text.starts_with('/')) {
    text.remove_prefix(1);
  }
  while (text.ends_with('/')) text.remove_suffix(1);
  // What is left of "", "/", "./" or "." names no folder of its own and is valid for attachments,
  // though not for the other folders.
  if (text.empty() || text == ".") return true;
  return check_settings_folder(text);
}

// Narrower than what can be read: "./img" loads but is refused in a save from the page. Copied
// Obsidian settings do not pass through here, so such a value survives the copy.
bool check_saved_attachment_folder(std::string_view text) {
  return text == "/" || text == "./" || check_settings_folder(text);
}

// ---- readers ----

std::optional<nlohmann::json> read_json_value_file(const VaultStorage& storage, const VaultPath& path) {
  // A missing file, a failed read and bad syntax all give none; load_vault_settings then uses its
  // defaults.
  auto bytes = storage.read_vault_file(path);
  if (!bytes) return std::nullopt;
  auto parsed = parse_json_strict(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A value of another type counts as absent, so a number where a folder belongs does not spoil the
// rest of the file.
std::optional<std::string> raw_string_member(const std::optional<nlohmann::json>& value, std::string_view key) {
  const nlohmann::json* m = member(value, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::string> json_string_member(const std::optional<nlohmann::json>& value, std::string_view key) {
  auto raw = raw_string_member(value, key);
  if (!raw) return std::nullopt;
  // White space goes first, as slashes behind it would otherwise stay: " /notes/ " becomes
  // "/notes/" and then "notes".
  std::string folder(trim_slashes(trim_white_space(*raw)));
  if (!check_settings_folder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> read_attachment_folder(const std::optional<nlohmann::json>& value) {
  auto raw = raw_string_member(value, "attachmentFolderPath");
  if (!raw || !is_valid_attachment_folder(*raw)) return std::nullopt;
  // Returned as written, because trimming would lose the leading "./" or "/" that belongs to the
  // value.
  return raw;
}

// None leaves the default to the caller, which differs between the own file and Obsidian's.
std::optional<NewNoteLocation> read_new_note_location(const std::optional<nlohmann::json>& value) {
  auto location = raw_string_member(value, "newFileLocation");
  if (!location) return std::nullopt;
  if (*location == "root") return NewNoteLocation::root();
  if (*location == "current") return NewNoteLocation::current();
  if (*location == "folder") {
    if (auto folder = json_string_member(value, "newFileFolderPath")) {
      return NewNoteLocation::in_folder(std::move(*folder));
    }
    // The word is known but its folder is missing or refused, so the root stands in, whichever
    // file is read.
    return NewNoteLocation::root();
  }
  return std::nullopt;
}

// True only for "local". None never equals a text, so a missing option is false, as is an unknown
// word.
bool read_trash_option(const std::optional<nlohmann::json>& value) {
  return raw_string_member(value, "trashOption") == "local";
}

SettingsView load_vault_settings(const VaultStorage& storage) {
  SettingsView view;
  std::optional<nlohmann::json> own;
  // The hash is taken from the raw bytes before parsing, so a file with broken syntax still has a
  // base. A later save then fails as Unreadable, not as changed elsewhere.
  if (auto bytes = storage.read_vault_file(settings_path())) {
    view.base = sha256_hex(content_sha256(*bytes));
    if (auto parsed = parse_json_strict(*bytes)) own = std::move(*parsed);
  }

  VaultSettings own_settings;
  // Defaults of the own file: attachments in "./", new notes in the current folder, deleted files
  // to the vault's trash. Obsidian's branch below has "/", the root and the system trash.
  own_settings.attachment_folder = read_attachment_folder(own).value_or("./");
  own_settings.new_note = read_new_note_location(own).value_or(NewNoteLocation::current());
  own_settings.template_folder = json_string_member(own, "templateFolder");
  // Only an exact "system" selects the system trash here, whereas for Obsidian only "local"
  // selects the vault's: the test is turned round because the defaults are opposite.
  own_settings.trash = raw_string_member(own, "trashOption") == "system" ? TrashLocation::System : TrashLocation::Vault;

  // The spaces come from the own file whatever the source turns out to be, so they are read before
  // the branch.
  view.spaces.slip_box_folder = json_string_member(own, "slipBoxFolder");
  view.spaces.inbox_folder = json_string_member(own, "inboxFolder");
  view.spaces.quick_memo_folder = json_string_member(own, "quickMemoFolder");

  // The folder alone decides: an empty .obsidian makes Obsidian the source, with defaults
  // throughout, and a listing that fails for whatever reason leaves the own file in charge.
  if (!storage.list_vault_dir(obsidian_folder())) {
    view.source = SettingsSource::Mirefolio;
    view.settings = std::move(own_settings);
    return view;
  }

  auto app = read_json_value_file(storage, join_vault_path(obsidian_folder(), "app.json").value());
  auto templates = read_json_value_file(storage, join_vault_path(obsidian_folder(), "templates.json").value());
  view.source = SettingsSource::Obsidian;
  view.settings.attachment_folder = read_attachment_folder(app).value_or("/");
  view.settings.new_note = read_new_note_location(app).value_or(NewNoteLocation::root());
  view.settings.template_folder = json_string_member(templates, "folder");
  view.settings.trash = read_trash_option(app) ? TrashLocation::Vault : TrashLocation::System;
  // merge_vault_settings_json writes both keys and merge_note_spaces_json neither, so a file that
  // holds only note spaces is not shown as a saved copy.
  if (member(own, "newFileLocation") || member(own, "attachmentFolderPath")) {
    view.saved_copy = std::move(own_settings);
  }
  return view;
}

// ---- writers ----

std::expected<std::string, SettingsError> merge_vault_settings_json(const std::optional<std::string>& old_bytes,
                                                                    const VaultSettings& settings) {
  // The folder counts only for the Folder kind; text left over in another kind is neither checked
  // nor written.
  std::optional<std::string> new_note_folder;
  if (settings.new_note.kind == NewNoteLocation::Kind::Folder) new_note_folder = settings.new_note.folder;
  // Folders are checked before the old file is parsed, so bad input is reported as such even when
  // the file is unreadable too.
  if (auto refused = first_refused({&settings.template_folder, &new_note_folder})) {
    return std::unexpected(SettingsError::invalid_folder(std::move(*refused)));
  }
  if (!is_valid_attachment_folder(settings.attachment_folder)) {
    return std::unexpected(SettingsError::invalid_folder(settings.attachment_folder));
  }
  auto object = parse_old_object(old_bytes);
  if (!object) return std::unexpected(std::move(object.error()));

  // From here only the keys named below change; the note spaces and unknown keys in the same file
  // stay.
  nlohmann::json& j = *object;
  j["attachmentFolderPath"] = settings.attachment_folder;
  switch (settings.new_note.kind) {
    case NewNoteLocation::Kind::Root: j["newFileLocation"] = "root"; break;
    case NewNoteLocation::Kind::Current: j["newFileLocation"] = "current"; break;
    case NewNoteLocation::Kind::Folder: j["newFileLocation"] = "folder"; break;
  }
  // Written for the other kinds as well, as "", so that an earlier folder does not linger in the
  // file.
  j["newFileFolderPath"] = new_note_folder.value_or("");
  // Must stay in step with load_vault_settings, which takes everything except "system" as the
  // vault's trash.
  j["trashOption"] = settings.trash == TrashLocation::System ? "system" : "local";
  set_or_remove(j, "templateFolder", settings.template_folder);
  return json_pretty_sorted(j);
}

// Touches the three space keys only, so saving spaces leaves the vault settings of the same file
// alone, and the reverse.
std::expected<std::string, SettingsError> merge_note_spaces_json(const std::optional<std::string>& old_bytes,
                                                                 const NoteSpaces& spaces) {
  if (auto refused = first_refused({&spaces.slip_box_folder, &spaces.inbox_folder, &spaces.quick_memo_folder})) {
    return std::unexpected(SettingsError::invalid_folder(std::move(*refused)));
  }
  auto object = parse_old_object(old_bytes);
  if (!object) return std::unexpected(std::move(object.error()));
  set_or_remove(*object, "slipBoxFolder", spaces.slip_box_folder);
  set_or_remove(*object, "inboxFolder", spaces.inbox_folder);
  set_or_remove(*object, "quickMemoFolder", spaces.quick_memo_folder);
  return json_pretty_sorted(*object);
}

// old_bytes must be the very bytes new_bytes was merged from, or none when there was no file; they
// are what the file is compared with before it is replaced.
WorkspaceResult<void> write_settings_file(const VaultStorage& storage, const VaultPath& path,
                                          const std::optional<std::string>& old_bytes,
                                          std::string_view new_bytes) {
  if (!old_bytes) {
    if (auto created = storage.create_vault_file(path, new_bytes); !created) {
      return std::unexpected(map_storage_error(created.error(), path.str()));
    }
    return {};
  }
  // A save that changes nothing leaves the file untouched.
  if (*old_bytes == new_bytes) return {};
  // The new content is written out before the file is read again, which keeps the time between
  // that check and the replacement short.
  auto pending = storage.write_temp_file(path, new_bytes);
  if (!pending) return std::unexpected(map_storage_error(pending.error(), path.str()));

  // Someone may have changed the file since the base check: replace only what we merged into.
  auto now = storage.read_vault_file(path);
  // A file deleted in the meantime fails this read and counts as changed too.
  if (now && content_sha256(*now) == content_sha256(*old_bytes)) {
    // On failure the temporary file is deleted, and the replacement error is the one returned.
    if (auto replaced = storage.replace_from_temp(*pending); !replaced) {
      (void)storage.delete_temp_file(*pending);
      return std::unexpected(map_storage_error(replaced.error(), path.str()));
    }
    return {};
  }
  (void)storage.delete_temp_file(*pending);
  return std::unexpected(WorkspaceError::from_settings(SettingsError::changed_elsewhere()));
}

namespace {

// The own file's bytes when `base` still describes them; none when the file is missing and the
// page saw none.
WorkspaceResult<std::optional<std::string>> check_base(const VaultStorage& storage,
                                                       const std::optional<std::string>& base) {
  // Four cases follow: no file and no base go on, no file but a base is a change, a file without a
  // base is a change, and a file with a base must have the same hash.
  auto changed = [] { return std::unexpected(WorkspaceError::from_settings(SettingsError::changed_elsewhere())); };
  auto bytes = storage.read_vault_file(settings_path());
  if (!bytes) {
    // Only a missing file may pass as "none"; another read failure is reported as itself, since
    // nothing is known about the content then.
    if (bytes.error().kind != StorageError::Kind::NotFound) {
      return std::unexpected(map_storage_error(bytes.error(), settings_path().str()));
    }
    if (base) return changed();
    return std::optional<std::string>();
  }
  // The missing base means the page saw no file, so one has appeared since.
  if (!base || *base != sha256_hex(content_sha256(*bytes))) return changed();
  // The checked bytes are handed on, so merge and write work from the content that was compared
  // and not from a second read.
  return std::optional<std::string>(std::move(*bytes));
}

// Shared end of the three saves. A failed merge returns before the disk is touched, so refused
// folders or an unreadable old file change nothing.
WorkspaceResult<void> store_merged(SettingsSession& session,
                                   const std::expected<std::string, SettingsError>& merged,
                                   const std::optional<std::string>& old_bytes) {
  if (!merged) return std::unexpected(WorkspaceError::from_settings(merged.error()));
  // The settings file lies inside this folder, which a vault saved for the first time may not
  // have.
  if (auto folder = ensure_folder(session.storage, mirefolio_folder()); !folder) return folder;
  if (auto written = write_settings_file(session.storage, settings_path(), old_bytes, *merged); !written) {
    return written;
  }
  // Loaded again instead of taken from the merged text: in an Obsidian vault the attachment folder
  // in force is Obsidian's, whatever was just written.
  session.attachment_folder = load_vault_settings(session.storage).settings.attachment_folder;
  return {};
}

}  // namespace

// Refusals come in a fixed order: file window, Obsidian vault, attachment folder, stale base. The
// first that applies is the one the page sees.
WorkspaceResult<void> save_vault_settings_core(SettingsSession session, const VaultSettings& settings,
                                               const std::optional<std::string>& base) {
  if (session.file_window) return std::unexpected(WorkspaceError::outside_vault());
  if (load_vault_settings(session.storage).source == SettingsSource::Obsidian) {
    return std::unexpected(WorkspaceError::from_settings(SettingsError::uses_obsidian()));
  }
  // The merge would let "./img" through, so the narrower rule for values from the page has to be
  // applied here.
  if (!check_saved_attachment_folder(settings.attachment_folder)) {
    return std::unexpected(WorkspaceError::from_settings(SettingsError::invalid_folder(settings.attachment_folder)));
  }
  auto old_bytes = check_base(session.storage, base);
  if (!old_bytes) return std::unexpected(std::move(old_bytes.error()));
  // The same bytes go in twice, as the object to merge into and as the content the file must still
  // have.
  return store_merged(session, merge_vault_settings_json(*old_bytes, settings), *old_bytes);
}

// Has no check for Obsidian, since note spaces are read from the own file in those vaults too.
WorkspaceResult<void> save_note_spaces_core(SettingsSession session, const NoteSpaces& spaces,
                                            const std::optional<std::string>& base) {
  if (session.file_window) return std::unexpected(WorkspaceError::outside_vault());
  auto old_bytes = check_base(session.storage, base);
  if (!old_bytes) return std::unexpected(std::move(old_bytes.error()));
  return store_merged(session, merge_note_spaces_json(*old_bytes, spaces), *old_bytes);
}

// Writes the settings in force from Obsidian into the own file. The source remains Obsidian
// afterwards; the next load reports the written values as saved_copy.
WorkspaceResult<void> save_settings_copy_core(SettingsSession session, const std::optional<std::string>& base) {
  if (session.file_window) return std::unexpected(WorkspaceError::outside_vault());
  SettingsView view = load_vault_settings(session.storage);
  if (view.source == SettingsSource::Mirefolio) {
    return std::unexpected(WorkspaceError::from_settings(SettingsError::not_obsidian()));
  }
  // The view was loaded before this check, but its settings come from Obsidian's files; base
  // guards the own file only.
  auto old_bytes = check_base(session.storage, base);
  if (!old_bytes) return std::unexpected(std::move(old_bytes.error()));
  return store_merged(session, merge_vault_settings_json(*old_bytes, view.settings), *old_bytes);
}

// Opening the settings also brings session.attachment_folder up to date, so a change made in
// Obsidian takes effect there without a save. No file window check is made here, unlike in the
// saves.
SettingsView vault_settings_core(SettingsSession session) {
  SettingsView view = load_vault_settings(session.storage);
  session.attachment_folder = view.settings.attachment_folder;
  return view;
}

}  // namespace mf
