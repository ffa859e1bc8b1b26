// The promise of an attachment move, checked over many random moves of a small seeded vault with
// the same file names in several folders and references in every form: after planning and
// applying any move, every reference of a candidate note that reached the moved file reaches it
// at its new place, every other reference reaches what it reached before, and the preview
// counted what was written.

#include <map>
#include <random>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/attachments/backlinks.h"
#include "core/attachments/moves.h"
#include "core/base/name_key.h"
#include "core/fileops/fileops_test_fixture.h"
#include "core/markdown/scan.h"
#include "core/session/listing.h"
#include "core/session/session.h"
#include "core/workspace/attach.h"

namespace mf {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// VaultPath and not in the unnamed one below; failures then show the path as text.
inline void PrintTo(const VaultPath& path, std::ostream* os) { *os << '"' << path.str() << '"'; }

namespace {

// One reference as written and the file it led to; `reaches` is empty when it led to none.
struct RefSeen {
  std::string target;
  std::optional<VaultPath> reaches;
};

// Holds the random source and the helpers that build a vault, choose a move and take a snapshot of
// every reference, so that the test can compare two snapshots position by position.
class AttachmentMoveInvariant : public testing::FileopsFixture {
 protected:
  // The fixed seed makes a failing round repeatable with the same standard library; the
  // distributions may draw other values under another one.
  std::mt19937 rng{20240611};

  // Both bounds are inclusive, hence n - 1. `n` must be at least 1, since 0 - 1 would wrap to the
  // largest value.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  // Draws 0 to 99, so chance(30) holds for the thirty values 0 to 29.
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }
  template <class T>
  const T& one_of(const std::vector<T>& items) { return items[pick(items.size())]; }

  VaultScan listing() { return session_file_listing(s().storage, s().file).value(); }
  // Notes are left out, so a file picked from here is an image or another attachment.
  std::vector<VaultPath> files() {
    const VaultScan scan = listing();
    std::vector<VaultPath> out = scan.images;
    out.insert(out.end(), scan.attachments.begin(), scan.attachments.end());
    return out;
  }

  // Every reference of every note with the file it reaches, by the rules the rewriter follows.
  std::map<VaultPath, std::vector<RefSeen>> refs_now() {
    const VaultScan scan = listing();
    const NameKeyGroups groups = attachment_name_groups(scan);
    std::map<VaultPath, std::vector<RefSeen>> out;
    for (const ScannedNote& note : scan.notes) {
      // Makes an entry even for a note without references, so the later lookup by note path finds
      // every note.
      auto& refs = out[note.path];
      for (const MarkdownLinkRef& ref : markdown_link_refs(get(note.path.str()))) {
        refs.push_back({ref.target, resolve_file_target(s().storage, note.path, ref.target, "./", groups)});
      }
    }
    return out;
  }

  // A reference from `note` to `file` in one of the forms people write.
  std::string reference(const VaultPath& note, const VaultPath& file) {
    const std::string name = vault_path_file_name(file).value();
    const std::string relative = relative_path_from_note(note, file);
    // A bare Markdown destination ends at a space, so a path with one needs angle brackets.
    auto spaced = [](const std::string& text) {
      return text.find(' ') == std::string::npos ? text : "<" + text + ">";
    };
    // Only spaces are encoded; other bytes, those of the Korean names included, are copied one by
    // one.
    auto encoded = [](const std::string& text) {
      std::string out;
      for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
      return out;
    };
    // The draw is 0 to 6, and the default takes 6. Forms with the bare name may reach a file of
    // the same name in another folder instead of `file`; the test allows this because it records
    // where each reference really leads.
    switch (pick(7)) {
      case 0: return "![](" + spaced(relative) + ")";
      case 1: return "![](" + encoded(relative) + ")";
      case 2: return "[보기](" + spaced("/" + file.str()) + ")";
      case 3: return "![[" + name + "]]";
      case 4: return "![[" + file.str() + (chance(50) ? "|200" : "") + "]]";
      case 5: return "[[" + name + (chance(50) ? "#page=2" : "") + "]]";
      default: return "[그림](" + spaced(name) + ")";
    }
  }

  void seed_vault() {
    const std::vector<std::string> folders = {"", "a", "b", "a/c", "d"};
    const std::vector<std::string> names = {"x.png", "y.pdf", "그림 1.png", "Z.PNG", "r r.pdf"};
    for (const std::string& folder : folders) {
      if (!folder.empty()) mkdir(folder);
    }
    std::set<std::string> keys;
    std::vector<VaultPath> attachments;
    for (int i = 0; i < 10; ++i) {
      const std::string folder = one_of(folders);
      const std::string path = (folder.empty() ? "" : folder + "/") + one_of(names);
      // The key of the whole path decides, so a repeated draw is skipped and up to ten files
      // result. The first draw is always new, which keeps the list non-empty for the references
      // below.
      if (keys.insert(name_key_of(path)).second) {
        attachments.push_back(vp(path));
        put(path, "file " + path);
      }
    }
    for (int i = 0; i < 10; ++i) {
      const std::string folder = one_of(folders);
      const VaultPath note = vp((folder.empty() ? "" : folder + "/") + "노트 " + std::to_string(i) + ".md");
      std::string text = "# 제목\n";
      // Draws 0 to 5 references, so some notes have none.
      for (std::size_t k = pick(6); k > 0; --k) {
        text += reference(note, one_of(attachments)) + (chance(30) ? "\n" : " ");
      }
      // Link-like text in a code fence is no link in Markdown, yet it puts the name x.png into
      // every note, so notes can mention the file without referring to it.
      text += "\n```\n![](x.png)\n```\n";
      put(note.str(), text);
    }
  }

  // A new place for `from`: its own name or a fresh one, in any folder; the name taken by no
  // other file, so that the move captures no reference of another file.
  VaultPath destination(const VaultPath& from) {
    std::vector<VaultPath> folders = listing().folders;
    // The root is added by hand so that a file can also move to the top of the vault.
    folders.push_back(VaultPath::root());
    const std::string own = vault_path_file_name(from).value();
    const std::vector<std::string> fresh = {"새 그림 " + std::to_string(pick(100)) + ".png",
                                            "moved" + std::to_string(pick(100)) + ".pdf", own};
    const std::string name = one_of(fresh);
    std::set<std::string> taken;
    for (const VaultPath& file : files()) {
      // `from` is left out so that its own name does not block it. If another folder holds a file
      // of that name, choosing it counts as taken and the round becomes a move to the same path.
      if (file != from) taken.insert(name_key_of(vault_path_file_name(file).value()));
    }
    if (taken.contains(name_key_of(name))) return from;
    return join_vault_path(one_of(folders), name).value();
  }
};

TEST_F(AttachmentMoveInvariant, EveryReferenceReachesWhatItReachedBefore) {
  seed_vault();
  int applied = 0;
  for (int round = 0; round < 60; ++round) {
    const std::vector<VaultPath> all = files();
    const VaultPath from = one_of(all);
    const VaultPath to = destination(from);
    SCOPED_TRACE(fmt::format("round {}: {} -> {}", round, from.str(), to.str()));
    const auto before = refs_now();
    std::map<VaultPath, std::string> texts_before;
    for (const auto& [note, refs] : before) texts_before[note] = get(note.str());

    // A new index each round, so the search sees the texts that earlier rounds rewrote.
    IndexState index;
    const std::vector<VaultPath> found =
        notes_mentioning_attachment(index, s().storage, listing(), from);
    const SessionHandle handle = clone_session_handle(s());
    auto preview = preview_attachment_move_core(handle, from, to, found);
    auto plan = plan_attachment_move_with_links(handle, from, to, found);
    // Preview and plan must accept or refuse together. A round that both refuse is skipped and not
    // counted as applied.
    ASSERT_EQ(preview.has_value(), plan.has_value());
    if (!plan) continue;
    auto result = apply_link_moves(s(), std::move(*plan));
    ASSERT_TRUE(result) << error_text(result.error());
    ++applied;

    const std::string warning = result->warning.value_or("");
    const auto after = refs_now();
    std::uint64_t changed = 0;
    std::set<std::string> changed_notes;
    for (const auto& [note, refs] : before) {
      const auto& refs_after = after.at(note);
      // The snapshots are compared by position, so equal lengths are required before any element
      // is read.
      ASSERT_EQ(refs_after.size(), refs.size()) << note.str();
      for (std::size_t i = 0; i < refs.size(); ++i) {
        // Counts every target whose written text changed, before the skips below, so that the
        // total can be held against the reported numbers.
        if (refs_after[i].target != refs[i].target) ++changed;
        if (!refs[i].reaches) continue;
        // A reference named in the warning could not be rewritten, so it is not expected to reach
        // the file any more.
        if (warning.find(fmt::format("{}: {}", note.str(), refs[i].target)) != std::string::npos) continue;
        const VaultPath expected = *refs[i].reaches == from ? to : *refs[i].reaches;
        EXPECT_EQ(refs_after[i].reaches, expected)
            << note.str() << ": " << refs[i].target << " became " << refs_after[i].target;
      }
      // Compares whole texts, so a change outside the references is noticed too.
      if (get(note.str()) != texts_before.at(note)) changed_notes.insert(note.str());
    }
    EXPECT_EQ(result->links, changed);
    EXPECT_EQ(preview->links, changed);
    std::set<std::string> previewed;
    for (const LinkUpdateItem& item : preview->items) previewed.insert(item.path);
    EXPECT_EQ(previewed, changed_notes);
  }
  // Skipped rounds assert little, so more than 30 of the 60 must really have been applied for the
  // test to mean anything.
  EXPECT_GT(applied, 30);
}

}  // namespace
}  // namespace mf
