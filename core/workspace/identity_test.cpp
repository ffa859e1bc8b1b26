#include "core/workspace/identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/ulid.h"
#include "core/workspace/vault_test_fixture.h"

namespace mf {
namespace {

constexpr std::string_view kId = "01HZX3V9Q6Y7K8M9N0P1R2S3T4";

TEST(VaultIdentity, ExactSixtyEightBytes) {
  std::string text = vault_identity_text(kId);
  EXPECT_EQ(text, "{\n  \"schemaVersion\": 1,\n  \"vaultId\": \"01HZX3V9Q6Y7K8M9N0P1R2S3T4\"\n}\n");
  EXPECT_EQ(text.size(), 68u);

  std::string fresh = write_vault_identity();
  ASSERT_EQ(fresh.size(), 68u);
  std::string id = fresh.substr(38, 26);
  EXPECT_TRUE(is_ulid_text(id));
  EXPECT_EQ(fresh, vault_identity_text(id));
  EXPECT_EQ(parse_vault_identity(fresh), id);
}

TEST(VaultIdentity, StrictReader) {
  const std::string id(kId);
  struct Case {
    std::string bytes;
    bool accepted;
  };
  const std::vector<Case> cases = {
    {vault_identity_text(id), true},
    {R"({"vaultId":")" + id + R"(","schemaVersion":1})", true},
    {R"({"schemaVersion":1,"vaultId":")" + id + R"(","other":[1,{"x":null}]})", true},
    {" \t\r\n" + vault_identity_text(id) + " \n\t\r", true},
    {R"({"schemaVersion":1,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2ILOU"})", true},
    {R"({"schemaVersion":1.0,"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":1e0,"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":"1","vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":2,"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":-1,"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":true,"vaultId":")" + id + R"("})", false},
    {R"({"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":1,"vaultId":"01hzx3v9q6y7k8m9n0p1r2s3t4"})", false},
    {R"({"schemaVersion":1,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2S3T"})", false},
    {R"({"schemaVersion":1,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2S3T45"})", false},
    {R"({"schemaVersion":1,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2S3-4"})", false},
    {R"({"schemaVersion":1,"vaultId":12})", false},
    {R"({"schemaVersion":1})", false},
    {"\xEF\xBB\xBF" + vault_identity_text(id), false},
    {vault_identity_text(id) + "x", false},
    {vault_identity_text(id) + "{}", false},
    {R"({"schemaVersion":1,"schemaVersion":1,"vaultId":")" + id + R"("})", false},
    {R"({"schemaVersion":1,"vaultId":")" + id + R"(","vaultId":")" + id + R"("})", false},
    {"[1]", false},
    {"", false},
    {"{", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_vault_identity(c.bytes);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.bytes;
    if (c.accepted && parsed) {
      EXPECT_EQ(parsed->size(), 26u);
    }
  }
}

TEST(DeviceRecord, PrettyTextWithEscapes) {
  struct Case {
    std::string name, line;
  };
  const std::vector<Case> cases = {
    {"DESKTOP-7", "\"DESKTOP-7\""},
    {"김의 노트북", "\"김의 노트북\""},
    {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
    {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
    {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
    {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(device_record_text(c.name), "{\n  \"computerName\": " + c.line + ",\n  \"schemaVersion\": 1\n}\n")
      << c.name;
    EXPECT_EQ(parse_device_record(device_record_text(c.name)), c.name);
  }
  DeviceRecordFile file = write_device_record("PC");
  ASSERT_EQ(file.name.size(), 26u + 12u);
  EXPECT_TRUE(is_ulid_text(file.name.substr(0, 26)));
  EXPECT_EQ(file.name.substr(26), ".device.json");
  EXPECT_EQ(file.text, device_record_text("PC"));
}

TEST(DeviceRecord, StrictReader) {
  struct Case {
    std::string bytes;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
    {R"({"computerName":"PC-A","schemaVersion":1})", "PC-A"},
    {R"({"schemaVersion":1,"computerName":"PC-A","x":2})", "PC-A"},
    {R"({"computerName":" ","schemaVersion":1})", " "},
    {R"({"computerName":"","schemaVersion":1})", std::nullopt},
    {R"({"computerName":"PC-A","schemaVersion":"1"})", std::nullopt},
    {R"({"computerName":"PC-A","schemaVersion":1.0})", std::nullopt},
    {R"({"computerName":"PC-A"})", std::nullopt},
    {R"({"computerName":7,"schemaVersion":1})", std::nullopt},
    {R"({"computerName":"A","computerName":"B","schemaVersion":1})", std::nullopt},
    {"\xEF\xBB\xBF{\"computerName\":\"PC-A\",\"schemaVersion\":1}", std::nullopt},
    {R"({"computerName":"PC-A","schemaVersion":1} [])", std::nullopt},
    {R"(["PC-A",1])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_device_record(c.bytes), c.name) << c.bytes;
}

class IdentityTest : public VaultFixture {
 protected:
  std::optional<std::string> device_name = "PC-A";
  bool ensured = false;
  bool registered = false;
  bool file_window = false;

  DeviceSession session() { return {s(), file_window, device_name, ensured, registered}; }
  void after_save() {
    ensure_vault_json(session());
    register_device(session());
  }
  std::vector<std::string> device_files() const {
    std::vector<std::string> names;
    if (!has(".mirefolio/devices")) return names;
    for (const auto& e : std::filesystem::directory_iterator(os(".mirefolio/devices"))) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }
};

TEST_F(IdentityTest, FirstSaveWritesIdentityAndRecordOnce) {
  after_save();
  std::string identity = get(".mirefolio/vault.json");
  EXPECT_EQ(identity.size(), 68u);
  auto id = read_vault_file_record(s());
  ASSERT_TRUE(id);
  EXPECT_EQ(identity, vault_identity_text(*id));

  auto files = device_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(get(".mirefolio/devices/" + files[0]), device_record_text("PC-A"));
  EXPECT_EQ(list_device_records(s()), std::vector<std::string>{"PC-A"});

  // A second save in the same session writes nothing, even when the files are gone.
  std::filesystem::remove_all(os(".mirefolio"));
  after_save();
  EXPECT_FALSE(has(".mirefolio"));
}

TEST_F(IdentityTest, ExistingIdentityIsNeverRewritten) {
  for (std::string bad : {R"({"schemaVersion":2,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2S3T4"})",
                          R"({"schemaVersion":1,"vaultId":"01hzx3v9q6y7k8m9n0p1r2s3t4"})",
                          R"({"schemaVersion":1,"vaultId":"01HZX3V9Q6Y7K8M9N0P1R2S3T"})"}) {
    put(".mirefolio/vault.json", bad);
    ensured = false;
    ensure_vault_json(session());
    EXPECT_TRUE(ensured);
    EXPECT_EQ(read_vault_file_record(s()), std::nullopt);
    EXPECT_EQ(get(".mirefolio/vault.json"), bad);
  }
}

TEST_F(IdentityTest, OtherReadFailuresWriteNothing) {
  fs.fail_always(FsOp::ResolveBeneath, EIO);
  fs.fail_always(FsOp::OpenRead, EIO);
  fs.fail_always(FsOp::ReadFile, EIO);
  ensure_vault_json(session());
  fs.clear();
  EXPECT_TRUE(ensured);
  EXPECT_FALSE(has(".mirefolio/vault.json"));
}

TEST_F(IdentityTest, IdentityMadeMeanwhileIsKept) {
  // Another computer's identity lands between our read and our create.
  fs.hook(FsOp::CreateExclusive, [&](const FsCall& call) {
    if (call.path.ends_with("vault.json")) put(".mirefolio/vault.json", vault_identity_text(kId));
  });
  ensure_vault_json(session());
  EXPECT_EQ(read_vault_file_record(s()), std::string(kId));
}

TEST_F(IdentityTest, AFileNamedMirefolioBlocksSilently) {
  put(".mirefolio", "x");
  after_save();
  EXPECT_TRUE(ensured);
  EXPECT_TRUE(registered);
  EXPECT_EQ(get(".mirefolio"), "x");
}

TEST_F(IdentityTest, NoDeviceNameNoRecordAndNoRetry) {
  for (std::optional<std::string> name : {std::optional<std::string>(), std::optional<std::string>("")}) {
    device_name = name;
    registered = false;
    register_device(session());
    EXPECT_TRUE(registered);
    EXPECT_TRUE(device_files().empty());
  }
  device_name = "PC-A";
  register_device(session());
  EXPECT_TRUE(device_files().empty());
}

TEST_F(IdentityTest, FileWindowsAndRestrictedStoragesWriteNothing) {
  file_window = true;
  after_save();
  EXPECT_FALSE(ensured);
  EXPECT_FALSE(has(".mirefolio"));

  file_window = false;
  VaultStorage restricted = s();
  restricted.set_whole_vault(false);
  DeviceSession r{restricted, false, device_name, ensured, registered};
  ensure_vault_json(r);
  register_device(r);
  EXPECT_FALSE(has(".mirefolio"));
}

TEST_F(IdentityTest, ListingKeepsRecordFilesSortedAndDistinct) {
  put(".mirefolio/devices/01A.device.json", device_record_text("PC-B"));
  put(".mirefolio/devices/01B.device.json", device_record_text("PC-A"));
  put(".mirefolio/devices/01C.device.json", device_record_text("PC-A"));
  put(".mirefolio/devices/.device.json", device_record_text("Z"));
  put(".mirefolio/devices/01D.DEVICE.JSON", device_record_text("upper"));
  put(".mirefolio/devices/01E.device.json.bak", device_record_text("bak"));
  mkdir(".mirefolio/devices/01F.device.json");
  put(".mirefolio/devices/01G.device.json", R"({"computerName":"","schemaVersion":1})");
  put(".mirefolio/devices/01H.device.json", R"({"computerName":"str","schemaVersion":"1"})");
  put(".mirefolio/devices/01I.device.json", "not json");
  put(".mirefolio/devices/01J.device.json", device_record_text("가"));
  put(".mirefolio/devices/01K.device.json", device_record_text("pc-a"));
  dir.symlink(os(".mirefolio/devices/01A.device.json"), "v/.mirefolio/devices/01L.device.json");
  EXPECT_EQ(list_device_records(s()), (std::vector<std::string>{"PC-A", "PC-B", "Z", "pc-a", "가"}));
}

TEST_F(IdentityTest, MissingOrUnlistableDevicesFolderGivesNoNames) {
  EXPECT_TRUE(list_device_records(s()).empty());
  put(".mirefolio/devices", "a file");
  EXPECT_TRUE(list_device_records(s()).empty());
}

TEST_F(IdentityTest, RegistrationComparesNamesExactly) {
  put(".mirefolio/devices/01A.device.json", device_record_text("PC-A"));
  device_name = "pc-a";
  register_device(session());
  EXPECT_EQ(device_files().size(), 2u);
  EXPECT_EQ(list_device_records(s()), (std::vector<std::string>{"PC-A", "pc-a"}));

  registered = false;
  device_name = "PC-A";
  register_device(session());
  EXPECT_EQ(device_files().size(), 2u);
}

}  // namespace
}  // namespace mf
