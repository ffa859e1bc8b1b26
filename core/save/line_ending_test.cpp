/*
 * Checks the vote, its tie rule and the caching of its result against notes put into a test vault.
 * Most cases call vault_line_ending with a text that has a break, since a text without one returns
 * before the cache is touched.
 */
#include "core/save/line_ending.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/save/save_test_fixture.h"

namespace mf {
namespace {

class VaultLineEndingTest : public testing::SaveFixture {};

TEST_F(VaultLineEndingTest, ATextWithoutBreaksNeedsNoFallback) {
  put("a.md", "x\r\n");
  EXPECT_EQ(vault_line_ending(s(), "one line"), std::nullopt);
  EXPECT_EQ(s().vault_eol, kVaultEolNotComputed);
}

TEST_F(VaultLineEndingTest, TheNotesVoteAndTheFirstVoterWinsATie) {
  put("b.md", "1\r\n2\r\n3\n");  // prefers CrLf
  put("c.md", "1\n");
  put("a.md", "no breaks");    // no vote
  put("d.md", "\xC3(\r\r\r");  // read-only: no vote
  // b.md and c.md stand one to one, and b.md comes first in the listing.
  EXPECT_EQ(vault_line_ending(s(), "x\ny"), LineEnding::CrLf);
  EXPECT_EQ(s().vault_eol, static_cast<std::uint8_t>(LineEnding::CrLf));

  // Cached for the session, even when the notes change.
  put("e.md", "1\n");
  put("f.md", "1\n");
  // A new count would give "\n" three votes to one, so CrLf can only come from the cached byte.
  EXPECT_EQ(vault_line_ending(s(), "x\ny"), LineEnding::CrLf);
}

TEST_F(VaultLineEndingTest, ManyNotesAcrossBatches) {
  // 250 notes preferring "\r" behind 249 preferring "\n": batches do not change the count.
  for (int i = 0; i < 499; ++i) put(fmt::format("n{:03}.md", i), i < 249 ? "a\nb" : "a\rb");
  // The count is 250 to 249 over batches of 200, 200 and 99. Losing a single "\r" vote would make
  // a tie, which the earlier "\n" notes would win.
  EXPECT_EQ(vault_line_ending(s(), "x\n"), LineEnding::Cr);
}

TEST_F(VaultLineEndingTest, AFailedScanCachesNone) {
  put("a.md", "x\r\n");
  fs.fail_nth(FsOp::ReadDir, 1, EIO);
  EXPECT_EQ(vault_line_ending(s(), "x\ny"), std::nullopt);
  EXPECT_EQ(s().vault_eol, kVaultEolNone);
  // Only the first directory read was set to fail, so a second scan would find "\r\n"; none shows
  // the cache answered.
  EXPECT_EQ(vault_line_ending(s(), "x\ny"), std::nullopt);
}

TEST_F(VaultLineEndingTest, AFileSessionAsksItsOneFile) {
  put("crlf.md", "a\r\n");
  put("mine.md", "a\rb");
  // Without this both notes would vote, and the tie would go to crlf.md.
  s().file = vp("mine.md");
  EXPECT_EQ(vault_line_ending(s(), "x\ny"), LineEnding::Cr);
}

TEST(VaultEolByte, CodesAndNone) {
  EXPECT_EQ(vault_eol_byte(std::nullopt), 255);
  EXPECT_EQ(vault_eol_byte(LineEnding::Cr), 2);
}

}  // namespace
}  // namespace mf
