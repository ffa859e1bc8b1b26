/*
 * Checks the starting state of a window session and that its elapsed time follows the clock handed
 * to it rather than real time.
 */
#include "core/session/window_session.h"

#include <gtest/gtest.h>

#include "core/platform/testing/temp_dir.h"

namespace mf {
namespace {

TEST(WindowSessionTest, ANewSessionHasNoDocumentAndCountsFromItsOpening) {
  TempDir dir;
  auto storage = check_vault_folder(dir.path());
  ASSERT_TRUE(storage);
  ManualClock clock(1000);
  WindowSession session(*storage, RecoveryStore{}, "key", clock.now(), clock);
  EXPECT_EQ(session.doc_state, DocState::NoDocument);
  EXPECT_FALSE(session.document);
  EXPECT_EQ(session.vault_eol, kVaultEolNotComputed);
  EXPECT_FALSE(session.is_file_session());
  EXPECT_EQ(session.session_ms(), 0);
  // Only the manual clock moves, from 1000 to 2500, so 1500 have passed.
  clock.advance_ms(1500);
  EXPECT_EQ(session.session_ms(), 1500);
}

}  // namespace
}  // namespace mf
