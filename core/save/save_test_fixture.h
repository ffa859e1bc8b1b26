/*
 * SetUp builds a new vault folder "v", a store folder "recovery" and a session over both for each
 * test. The helpers that put, read, remove or lock files work on the disk directly and not through
 * fs, so they neither trigger injected faults nor add to its call count. Opening a note and
 * reading records go through the session, and so do pass through fs. Paths given to the helpers
 * are relative to the vault.
 */
#pragma once

// A temporary vault with a session over a fault-injecting Fs, its recovery store beside it and a
// manual clock, for the tests of reading, saving and reloading notes.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/testing/fake_recycle_bin.h"
#include "core/platform/testing/fault_fs.h"
#include "core/platform/testing/temp_dir.h"
#include "core/save/document.h"
#include "core/save/outcome.h"
#include "core/session/window_session.h"

namespace mf {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SaveOutcome; failed comparisons then print readable text.
inline void PrintTo(const SaveOutcome& outcome, std::ostream* os) { *os << save_outcome_debug(outcome); }

}  // namespace mf

namespace mf::testing {

class SaveFixture : public ::testing::Test {
 protected:
  TempDir dir;
  FaultFs fs;
  FakeRecycleBin bin;
  ManualClock clock{1700000000000};
  // Declared last and so destroyed first, while the file system, bin and clock it was built over
  // still exist.
  std::optional<WindowSession> session;

  void SetUp() override {
    dir.mkdir("v");
    auto storage = check_vault_folder(dir.at("v"), fs, bin);
    // A fatal failure in SetUp keeps the test body from running, which is why s() may dereference
    // the session unchecked.
    ASSERT_TRUE(storage) << error_text(storage.error());
    auto store = open_recovery_store(dir.at("recovery"), fs, clock);
    ASSERT_TRUE(store) << display_recovery_error(store.error());
    session.emplace(*storage, *store, "vault-key", clock.now(), clock);
  }

  WindowSession& s() { return *session; }
  // The text must be a valid vault path, as the parse result is dereferenced without a check.
  static VaultPath vp(std::string_view text) { return *parse_vault_path(text); }

  std::string os(std::string_view rel) const { return dir.at("v/" + std::string(rel)); }
  void put(std::string_view rel, std::string_view bytes) const {
    // Creates missing parent folders from the outside in: "a/b/c.md" makes v/a and then v/a/b.
    for (std::size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/', slash + 1))
      if (!dir.exists("v/" + std::string(rel.substr(0, slash)))) dir.mkdir("v/" + std::string(rel.substr(0, slash)));
    dir.write("v/" + std::string(rel), bytes);
  }
  std::string get(std::string_view rel) const { return dir.read("v/" + std::string(rel)); }
  bool has(std::string_view rel) const { return dir.exists("v/" + std::string(rel)); }
  // A failed ASSERT leaves this helper but not the calling test, which runs on and is reported as
  // failed.
  void remove(std::string_view rel) const { ASSERT_EQ(::unlink(os(rel).c_str()), 0) << rel; }
  void set_read_only(std::string_view rel) const { ASSERT_EQ(::chmod(os(rel).c_str(), 0444), 0) << rel; }

  // Puts a note on disk and opens it as the session's document.
  OpenedDocument open(std::string_view rel, std::string_view bytes) {
    put(rel, bytes);
    auto opened = load_document(s(), vp(rel));
    EXPECT_TRUE(opened) << (opened ? "" : error_text(opened.error()));
    return opened.value_or(OpenedDocument{});
  }

  std::vector<RecordSummary> records(std::string_view rel) {
    auto list = list_document_records(s().recovery_store, s().vault_key, vp(rel));
    EXPECT_TRUE(list) << (list ? "" : display_recovery_error(list.error()));
    return list.value_or(std::vector<RecordSummary>{});
  }
  // Filtering keeps the order of the listing, which bodies() relies on.
  std::vector<RecordSummary> records(std::string_view rel, RecoveryKind kind) {
    std::vector<RecordSummary> out;
    for (auto& r : records(rel))
      if (r.kind == kind) out.push_back(r);
    return out;
  }
  std::string body(const RecordSummary& record) {
    auto bytes = read_recovery_body(s().recovery_store, record.id);
    EXPECT_TRUE(bytes) << (bytes ? "" : display_recovery_error(bytes.error()));
    return bytes.value_or(std::string());
  }
  // The bodies of a document's records of one kind, oldest first.
  std::vector<std::string> bodies(std::string_view rel, RecoveryKind kind) {
    std::vector<std::string> out;
    for (auto& r : records(rel, kind)) out.push_back(body(r));
    return out;
  }
};

}  // namespace mf::testing
