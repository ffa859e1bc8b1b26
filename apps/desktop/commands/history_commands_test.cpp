/*
 * Tests the history commands by writing recovery records straight into the store the commands
 * read, then comparing lists and texts. One test covers a file window, whose records belong to the
 * selected tab; the other covers the vault window, first with no session, then with no open
 * document, then with one.
 */
#include <gtest/gtest.h>

#include "apps/desktop/testing/command_harness.h"
#include "core/platform/testing/temp_dir.h"
#include "core/save/document.h"
#include "core/storage/recovery.h"

namespace mf {
namespace {

using json = nlohmann::ordered_json;
using testing::CommandHarness;

// Holds a command harness, a temporary folder for the documents, and a store for planting records.
class HistoryCommandsTest : public ::testing::Test {
 protected:
  // Opens the recovery folder under the harness's local data, so that records kept by the tests
  // are the ones the commands find.
  HistoryCommandsTest() { store = open_recovery_store((h.local_data / "recovery").string()).value(); }

  // Plants one record with a chosen time, which makes the order of the list predictable. The key
  // says which vault or folder the record belongs to.
  RecoveryId keep(std::string_view key, std::string_view doc, RecoveryKind kind, std::string_view bytes,
                  std::int64_t created_ms) {
    return save_recovery_record_at(store, key, parse_vault_path(doc).value(), kind, bytes, created_ms).value();
  }

  // The expected list entry. The keys are in the order the command writes them, since ordered_json
  // compares order too.
  static json row(const RecoveryId& id, std::string_view kind, std::int64_t created_ms, std::size_t len,
                  bool elsewhere) {
    return json{{"id", id.str()}, {"kind", kind}, {"createdMs", created_ms}, {"len", len}, {"elsewhere", elsewhere}};
  }

  TempDir dir;
  CommandHarness h;
  RecoveryStore store;
};

// Each tab shows its own document's versions, and an id is only readable while its document is the
// selected one.
TEST_F(HistoryCommandsTest, AFileWindowListsAndReadsTheVersionsOfItsSelectedTab) {
  dir.write("a.md", "now\n");
  dir.write("b.md", "bee\n");
  ASSERT_TRUE(h.call("open_file_window", {{"path", dir.at("a.md")}}));
  ASSERT_TRUE(h.call("open_file_window", {{"path", dir.at("b.md")}}));
  // Selects a.md explicitly, because b.md was opened after it.
  ASSERT_TRUE(h.call("activate_file_tab", {{"path", dir.at("a.md")}}, "file-1"));

  // A file window's records are kept under its folder.
  const RecoveryId point = keep(dir.path(), "a.md", RecoveryKind::RecoveryPoint, "then\r\n", 1000);
  const RecoveryId copy = keep(dir.path(), "a.md", RecoveryKind::ConflictCopy, "mine\n", 2000);
  // A record of the application's own save. It is kept under the same document but must not be
  // listed or read as a version.
  const RecoveryId own = keep(dir.path(), "a.md", RecoveryKind::OwnSave, R"({"after":"now\n"})", 3000);
  const RecoveryId other = keep(dir.path(), "b.md", RecoveryKind::RecoveryPoint, "b then\n", 4000);

  // Newest first, with len counting the stored bytes: "then\r\n" is 6, though its text is handed
  // out as "then\n".
  EXPECT_EQ(h.call("history", json::object(), "file-1"),
            json::array({row(copy, "conflictCopy", 2000, 5, false), row(point, "recoveryPoint", 1000, 6, false)}));
  EXPECT_EQ(h.call("history_text", {{"id", point.str()}}, "file-1"), json("then\n"));
  // An id that exists but isn't a version of this document is refused. The own save and the other
  // tab's record get the same text.
  EXPECT_EQ(h.call("history_text", {{"id", own.str()}}, "file-1"),
            Answer(std::unexpected(std::string("이 문서의 이전 판이 아니다"))));
  EXPECT_EQ(h.call("history_text", {{"id", other.str()}}, "file-1"),
            Answer(std::unexpected(std::string("이 문서의 이전 판이 아니다"))));

  // The other tab has its own history.
  ASSERT_TRUE(h.call("activate_file_tab", {{"path", dir.at("b.md")}}, "file-1"));
  EXPECT_EQ(h.call("history", json::object(), "file-1"), json::array({row(other, "recoveryPoint", 4000, 7, false)}));
  EXPECT_EQ(h.call("history_text", {{"id", other.str()}}, "file-1"), json("b then\n"));
}

// Follows the main window from having no session to having an open note, checking the answer at
// each stage.
TEST_F(HistoryCommandsTest, TheVaultWindowsSessionAndItsLookupErrors) {
  EXPECT_EQ(h.call("history"), Answer(std::unexpected(std::string("열린 서재가 없다"))));
  EXPECT_EQ(h.call("history_text", {{"id", "x"}}), Answer(std::unexpected(std::string("열린 서재가 없다"))));
  // A file window without a selected tab has its own lookup error, different from the vault
  // window's.
  EXPECT_EQ(h.call("history", json::object(), "file-3"), Answer(std::unexpected(std::string("선택된 파일 탭이 없다"))));
  EXPECT_EQ(h.call("history_text", json::object()),
            Answer(std::unexpected(std::string(
                "invalid args `id` for command `history_text`: command history_text missing required key id"))));
  // rfind with position 0 tests for a prefix only; the rest of the message comes from the JSON
  // conversion.
  EXPECT_EQ(h.call("history_text", {{"id", 7}}).error().rfind("invalid args `id` for command `history_text`: ", 0), 0u);

  dir.mkdir("notes");
  dir.write("notes/n.md", "text\n");
  {
    // The guard lives only in this block, so the registry lock is released before the next command
    // has to look up the session.
    auto guard = h.state().lock_registry();
    // The third argument is the key the vault's records are kept under; the records planted below
    // have to use it to count as this vault's own.
    WindowSession session(check_vault_folder(dir.path()).value(), store, "vault-id", instant_now());
    (*guard)->vault_sessions.emplace("main", std::move(session));
  }
  // No open document: an empty history, and nothing to read.
  EXPECT_EQ(h.call("history"), json::array());
  EXPECT_EQ(h.call("history_text", {{"id", "x"}}), Answer(std::unexpected(std::string("열린 문서가 없다"))));

  {
    auto guard = h.state().lock_registry();
    ASSERT_TRUE(load_document((*guard)->vault_sessions.at("main"), parse_vault_path("notes/n.md").value()));
  }
  // The same note has records under two keys: the vault's id, and a path used as the key. Both are
  // listed, and the one under the other key is marked elsewhere.
  const RecoveryId here = keep("vault-id", "notes/n.md", RecoveryKind::RecoveryPoint, "old\n", 500);
  const RecoveryId away = keep("/the/vault/before/its/id", "notes/n.md", RecoveryKind::RecoveryPoint, "older\n", 100);
  EXPECT_EQ(h.call("history"),
            json::array({row(here, "recoveryPoint", 500, 4, false), row(away, "recoveryPoint", 100, 6, true)}));
  // Being marked elsewhere doesn't stop a version from being read.
  EXPECT_EQ(h.call("history_text", {{"id", away.str()}}), json("older\n"));
}

}  // namespace
}  // namespace mf
