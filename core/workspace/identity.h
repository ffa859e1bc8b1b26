#pragma once

// The vault's shared bookkeeping in `.mirefolio`: the identity file `vault.json`, which gives the
// vault a stable id, and one device record per computer that has saved a note in the vault. Both
// are created once and never rewritten or removed; every failure here is silent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/path.h"
#include "core/workspace/storage.h"

namespace mf {

inline constexpr std::string_view kVaultIdentityPath = ".mirefolio/vault.json";
inline constexpr std::string_view kDevicesFolderPath = ".mirefolio/devices";
inline constexpr std::string_view kDeviceRecordSuffix = ".device.json";

// The 68-byte identity text for a vault id.
std::string vault_identity_text(std::string_view vault_id);
// The identity text with a new ULID.
std::string write_vault_identity();
// The vaultId of an identity text: schemaVersion the integer 1, vaultId a ULID text.
std::optional<std::string> parse_vault_identity(std::string_view bytes);
// The vaultId of the vault's identity file; none on any failure.
std::optional<std::string> read_vault_file_record(const VaultStorage& storage);

struct DeviceRecordFile {
  std::string name;  // a new ULID followed by ".device.json"
  std::string text;
};

std::string device_record_text(std::string_view computer_name);
DeviceRecordFile write_device_record(std::string_view computer_name);
// The computer name of a record: schemaVersion the integer 1, computerName a non-empty string.
std::optional<std::string> parse_device_record(std::string_view bytes);
std::optional<std::string> read_device_record(const VaultStorage& storage, const VaultPath& devices_folder,
                                              const DirEntry& entry);
// The computer names of the vault's device records, in byte order without repeats.
std::vector<std::string> list_device_records(const VaultStorage& storage);

// What the two writers use of a window's session. Each runs once per session, after the first
// successful save of a note.
struct DeviceSession {
  const VaultStorage& storage;
  bool file_window = false;
  const std::optional<std::string>& device_name;  // this computer's name, when known
  bool& vault_json_ensured;
  bool& device_registered;
};

// Creates `.mirefolio/vault.json` when it does not exist.
void ensure_vault_json(DeviceSession session);
// Adds this computer's record when no record carries its name (byte for byte).
void register_device(DeviceSession session);

}  // namespace mf
