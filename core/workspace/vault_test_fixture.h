#pragma once

// A test fixture: an empty vault folder with a whole-vault storage over a fault-injecting Fs and a
// recycle bin that moves what it is given into a folder beside the vault.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/workspace/storage.h"

namespace mf {

class VaultFixture : public ::testing::Test {
 protected:
  TempDir dir;
  FaultFs fs;
  FakeRecycleBin bin{(dir.mkdir("bin"), dir.at("bin"))};
  std::optional<VaultStorage> storage;

  void SetUp() override {
    dir.mkdir("v");
    auto made = check_vault_folder(dir.at("v"), fs, bin);
    ASSERT_TRUE(made) << error_text(made.error());
    storage = *made;
  }

  const VaultStorage& s() const { return *storage; }
  std::string os(std::string_view rel) const { return dir.at("v/" + std::string(rel)); }
  // Writes a file, making its folders first.
  void put(std::string_view rel, std::string_view bytes) const {
    if (auto slash = rel.rfind('/'); slash != std::string_view::npos) mkdir(rel.substr(0, slash));
    dir.write("v/" + std::string(rel), bytes);
  }
  std::string get(std::string_view rel) const { return dir.read("v/" + std::string(rel)); }
  bool has(std::string_view rel) const { return dir.exists("v/" + std::string(rel)); }
  void mkdir(std::string_view rel) const { dir.mkdir("v/" + std::string(rel)); }
};

}  // namespace mf
