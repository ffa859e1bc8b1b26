#include "core/workspace/identity.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/base/json.h"
#include "core/base/ulid.h"
#include "core/workspace/error.h"

namespace mf {

namespace {

const VaultPath& identity_path() {
  static const VaultPath path = parse_vault_path(kVaultIdentityPath).value();
  return path;
}
const VaultPath& devices_folder() {
  static const VaultPath path = parse_vault_path(kDevicesFolderPath).value();
  return path;
}

// The object of a record with schemaVersion 1, or none.
std::optional<nlohmann::json> parse_record(std::string_view bytes) {
  auto parsed = parse_json_strict(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("schemaVersion");
  if (version == parsed->end() || !json_is_integer_one(*version)) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

std::string vault_identity_text(std::string_view vault_id) {
  std::string text = "{\n  \"schemaVersion\": 1,\n  \"vaultId\": \"";
  text += vault_id;
  text += "\"\n}\n";
  return text;
}

std::string write_vault_identity() { return vault_identity_text(new_ulid()); }

std::optional<std::string> parse_vault_identity(std::string_view bytes) {
  auto record = parse_record(bytes);
  if (!record) return std::nullopt;
  const std::string* id = json_string_member(*record, "vaultId");
  if (!id || !is_ulid_text(*id)) return std::nullopt;
  return *id;
}

std::optional<std::string> read_vault_file_record(const VaultStorage& storage) {
  auto bytes = storage.read_vault_file(identity_path());
  if (!bytes) return std::nullopt;
  return parse_vault_identity(*bytes);
}

std::string device_record_text(std::string_view computer_name) {
  nlohmann::json record = {{"computerName", std::string(computer_name)}, {"schemaVersion", 1}};
  return json_pretty_sorted(record);
}

DeviceRecordFile write_device_record(std::string_view computer_name) {
  return {new_ulid() + std::string(kDeviceRecordSuffix), device_record_text(computer_name)};
}

std::optional<std::string> parse_device_record(std::string_view bytes) {
  auto record = parse_record(bytes);
  if (!record) return std::nullopt;
  const std::string* name = json_string_member(*record, "computerName");
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

std::optional<std::string> read_device_record(const VaultStorage& storage, const VaultPath& folder,
                                              const DirEntry& entry) {
  auto path = join_vault_path(folder, entry.name);
  if (!path) return std::nullopt;
  auto bytes = storage.read_vault_file(*path);
  if (!bytes) return std::nullopt;
  return parse_device_record(*bytes);
}

std::vector<std::string> list_device_records(const VaultStorage& storage) {
  auto entries = storage.list_vault_dir(devices_folder());
  if (!entries) return {};
  std::vector<std::string> names;
  for (const DirEntry& entry : *entries) {
    if (entry.kind != DirEntryKind::File || !entry.name.ends_with(kDeviceRecordSuffix)) continue;
    if (auto name = read_device_record(storage, devices_folder(), entry)) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

void ensure_vault_json(DeviceSession session) {
  if (session.vault_json_ensured || session.file_window || !session.storage.whole_vault()) return;
  // One attempt per session, whatever happens below.
  session.vault_json_ensured = true;
  auto existing = session.storage.read_vault_file(identity_path());
  if (existing || existing.error().kind != StorageError::Kind::NotFound) return;
  if (!ensure_folder(session.storage, vault_path_parent(identity_path()).value())) return;
  // Create-new: an identity that appeared meanwhile is left as it is.
  (void)session.storage.create_vault_file(identity_path(), write_vault_identity());
}

void register_device(DeviceSession session) {
  if (session.device_registered || session.file_window || !session.storage.whole_vault()) return;
  session.device_registered = true;
  if (!session.device_name || session.device_name->empty()) return;
  std::vector<std::string> known = list_device_records(session.storage);
  if (std::find(known.begin(), known.end(), *session.device_name) != known.end()) return;
  DeviceRecordFile record = write_device_record(*session.device_name);
  if (!ensure_folder(session.storage, devices_folder())) return;
  auto path = join_vault_path(devices_folder(), record.name);
  if (!path) return;
  (void)session.storage.create_vault_file(*path, record.text);
}

}  // namespace mf
