/*
 * Exercises the vault settings from pure functions up to saves on disk. The first tests feed text
 * straight to the folder rules, member readers, merges and page JSON forms, with no storage
 * involved. The fixture tests after them put files into a test vault, load a view, and pass the
 * digest from that view back as the base of a save. A save goes through its refusals, the base
 * comparison, the merge and the write, and the order of those steps shows in which error comes
 * back. One string in the fixture plays the session's attachment folder, so a test can see whether
 * a call refreshed it.
 */
#include "core/workspace/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "core/base/sha256.h"
#include "core/workspace/vault_test_fixture.h"

namespace mf {
namespace {

// The sentence is compared whole, so rewording the ChangedElsewhere message in error_text means
// changing it here too.
constexpr std::string_view kChanged = "다른 곳에서 설정이 바뀌었습니다. 설정을 다시 열어 확인해 주세요";

// Malformed text makes parse throw and fails the test, so this helper suits valid JSON. The
// optional lets the result go straight to the member readers, where an empty one stands for a file
// that gave no value.
std::optional<nlohmann::json> obj(std::string_view text) { return nlohmann::json::parse(text); }

// The wrapped error must read exactly like the bare one, because the workspace error passes the
// settings text through without a prefix. The refused folder value and the unreadable detail both
// end up at the end of their sentences.
TEST(SettingsErrorText, EveryVariantAndItsWorkspaceWrapper) {
  struct Case {
    SettingsError error;
    std::string text;
  };
  const std::vector<Case> cases = {
    {SettingsError::invalid_folder("Inbox/"),
     "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): Inbox/"},
    {SettingsError::uses_obsidian(), "이 서재는 Obsidian 설정을 씁니다. 설정은 Obsidian에서 바꿔 주세요"},
    {SettingsError::not_obsidian(), "Obsidian 설정을 쓰는 서재가 아닙니다"},
    {SettingsError::unreadable("JSON 객체가 아닙니다"), "orvane 설정 파일을 읽지 못했습니다: JSON 객체가 아닙니다"},
    {SettingsError::changed_elsewhere(), std::string(kChanged)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.error), c.text);
    EXPECT_EQ(error_text(WorkspaceError::from_settings(c.error)), c.text);
  }
}

// The same text goes through the three rules side by side. In this table, what a save accepts is
// also accepted when read, but not the reverse: "./a/b/" may stand in a file, yet a save refuses
// it.
TEST(SettingsFolders, ThreeRules) {
  struct Case {
    std::string text;
    bool folder, attachment_read, attachment_saved;
  };
  // The read rule takes off one leading "./" or "/" and the trailing "/", then checks what is
  // left. So "./a" becomes "a" and passes, "//a" still begins with "/" and fails, and "./.x"
  // leaves the hidden component ".x" and fails. ".//" passes because nothing remains after "./"
  // and "/" are removed. Spaces and ":" are ordinary characters in a name.
  const std::vector<Case> cases = {
    {"", false, true, false},
    {".", false, true, false},
    {"./", false, true, true},
    {"/", false, true, true},
    {"첨부", true, true, true},
    {"a/b", true, true, true},
    {"a:b", true, true, true},
    {" a ", true, true, true},
    {"a/", false, true, false},
    {"./a", false, true, false},
    {"./a/b/", false, true, false},
    {"/a", false, true, false},
    {"a//b", false, false, false},
    {"//a", false, false, false},
    {"../a", false, false, false},
    {"..", false, false, false},
    {"a/../b", false, false, false},
    {"a\\b", false, false, false},
    {"./.x", false, false, false},
    {".mirefolio", false, false, false},
    {".obsidian/x", false, false, false},
    {"a/.trash", false, false, false},
    {".//", false, true, false},
    {"./.", false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_settings_folder(c.text), c.folder) << c.text;
    EXPECT_EQ(is_valid_attachment_folder(c.text), c.attachment_read) << c.text;
    EXPECT_EQ(check_saved_attachment_folder(c.text), c.attachment_saved) << c.text;
  }
}

// White space goes first and slashes second, with no further trim. " / Templates / " therefore
// becomes "/ Templates /" and then " Templates ", inner spaces kept, while " /Templates/ " ends as
// "Templates". The ideographic space U+3000 counts as white space, and several slashes at one end
// are removed together. The folder rule runs on the trimmed text.
TEST(SettingsMembers, StringMembersAreTrimmedAndChecked) {
  struct Case {
    std::string json;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
    {R"({"k":"Templates"})", "Templates"},
    {R"({"k":" / Templates / "})", " Templates "},
    {R"({"k":" /Templates/ "})", "Templates"},
    {R"({"k":"\u3000//a/b//\t"})", "a/b"},
    {R"({"k":"/.hidden/"})", std::nullopt},
    {R"({"k":"a//b"})", std::nullopt},
    {R"({"k":"  "})", std::nullopt},
    {R"({"k":7})", std::nullopt},
    {R"({"k":null})", std::nullopt},
    {R"({"other":"a"})", std::nullopt},
    {R"(["k"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string_member(obj(c.json), "k"), c.value) << c.json;
  EXPECT_EQ(json_string_member(std::nullopt, "k"), std::nullopt);
  // The raw reader gives the stored text untouched, slashes and spaces included.
  EXPECT_EQ(raw_string_member(obj(R"({"k":" /a/ "})"), "k"), " /a/ ");
  // An accepted attachment folder comes back as written: "./a/b/" is not shortened to "a/b", so
  // the code using it has to cope with the prefix and the trailing slash.
  EXPECT_EQ(read_attachment_folder(obj(R"({"attachmentFolderPath":"./a/b/"})")), "./a/b/");
  EXPECT_EQ(read_attachment_folder(obj(R"({"attachmentFolderPath":"../a"})")), std::nullopt);
  EXPECT_TRUE(read_trash_option(obj(R"({"trashOption":"local"})")));
  // The comparison is case-sensitive; a near match counts as a different value.
  EXPECT_FALSE(read_trash_option(obj(R"({"trashOption":"Local"})")));
}

// Two kinds of bad input must stay apart. A known location "folder" with a missing or refused path
// settles on root, while an unknown or non-string location gives none and leaves the default to
// the caller. The two sources rely on this, as "Folder" later becomes current in the own file but
// root in an Obsidian vault.
TEST(SettingsMembers, NewNoteLocation) {
  struct Case {
    std::string json;
    std::optional<NewNoteLocation> location;
  };
  const std::vector<Case> cases = {
    {R"({"newFileLocation":"root"})", NewNoteLocation::root()},
    {R"({"newFileLocation":"current"})", NewNoteLocation::current()},
    {R"({"newFileLocation":"folder","newFileFolderPath":"/Inbox/"})", NewNoteLocation::in_folder("Inbox")},
    {R"({"newFileLocation":"folder"})", NewNoteLocation::root()},
    {R"({"newFileLocation":"folder","newFileFolderPath":".x"})", NewNoteLocation::root()},
    {R"({"newFileLocation":"Folder","newFileFolderPath":"Inbox"})", std::nullopt},
    {R"({"newFileLocation":1})", std::nullopt},
    {R"({})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_new_note_location(obj(c.json)), c.location) << c.json;
}

// The four fields all differ from the defaults of VaultSettings, so a field dropped by a merge, a
// save or a round trip shows up as an inequality. The values also satisfy the strict save rules;
// tests of refusals start from here and spoil one part.
VaultSettings sample_settings() {
  VaultSettings s;
  s.attachment_folder = "첨부";
  s.new_note = NewNoteLocation::in_folder("Inbox");
  s.template_folder = "Templates";
  s.trash = TrashLocation::System;
  return s;
}

TEST(SettingsMerge, GoldenBytesKeepForeignMembers) {
  std::string old = R"({"zeta":{"b":[1,2.5,{}],"a":[]},"count":3,"ratio":0.1,"templateFolder":"Old",)"
                    R"("slipBoxFolder":"Slip","big":18446744073709551615,"neg":-5,"s":"한\u00e9"})";
  auto merged = merge_vault_settings_json(old, sample_settings());
  ASSERT_TRUE(merged) << error_text(merged.error());
  EXPECT_EQ(*merged,
            "{\n"
            "  \"attachmentFolderPath\": \"첨부\",\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"count\": 3,\n"
            "  \"neg\": -5,\n"
            "  \"newFileFolderPath\": \"Inbox\",\n"
            "  \"newFileLocation\": \"folder\",\n"
            "  \"ratio\": 0.1,\n"
            "  \"s\": \"한é\",\n"
            "  \"slipBoxFolder\": \"Slip\",\n"
            "  \"templateFolder\": \"Templates\",\n"
            "  \"trashOption\": \"system\",\n"
            "  \"zeta\": {\n"
            "    \"a\": [],\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2.5,\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}\n");

  // Shows how absent values are stored: newFileFolderPath is written as an empty string when no
  // folder applies, whereas templateFolder is left out.
  VaultSettings plain;  // "./", current, no template, vault trash
  auto fresh = merge_vault_settings_json(std::nullopt, plain);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh,
            "{\n"
            "  \"attachmentFolderPath\": \"./\",\n"
            "  \"newFileFolderPath\": \"\",\n"
            "  \"newFileLocation\": \"current\",\n"
            "  \"trashOption\": \"local\"\n"
            "}\n");
  // Clearing the template folder has to remove the old member. Leaving it in place would bring "T"
  // back at the next load.
  auto removed = merge_vault_settings_json(R"({"templateFolder":"T"})", plain);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->find("templateFolder"), std::string::npos);
}

// An empty optional removes its member, so inboxFolder disappears while the foreign "x" stays.
TEST(SettingsMerge, NoteSpacesGolden) {
  NoteSpaces spaces{"Slip", std::nullopt, "메모"};
  auto merged = merge_note_spaces_json(R"({"inboxFolder":"In","x":true})", spaces);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged,
            "{\n"
            "  \"quickMemoFolder\": \"메모\",\n"
            "  \"slipBoxFolder\": \"Slip\",\n"
            "  \"x\": true\n"
            "}\n");
  // Removing the last member still leaves a valid JSON object, not an empty file, so a later merge
  // can read it.
  auto empty = merge_note_spaces_json(R"({"inboxFolder":"In"})", NoteSpaces{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}\n");
}

// Where several things are wrong, the first check decides the message: template folder, then new
// note folder, then attachment folder, then the old bytes. The first case spoils both template and
// new note folder and must name ".t".
TEST(SettingsMerge, RefusalsInOrder) {
  struct Case {
    std::optional<std::string> old;
    VaultSettings settings;
    SettingsError error;
  };
  // Changes a fresh copy of the sample, so one case cannot affect the next.
  auto with = [](auto change) {
    VaultSettings s = sample_settings();
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
    {std::nullopt, with([](VaultSettings& s) { s.template_folder = ".t"; s.new_note = NewNoteLocation::in_folder("a/"); }),
     SettingsError::invalid_folder(".t")},
    {std::nullopt, with([](VaultSettings& s) { s.new_note = NewNoteLocation::in_folder("a/"); s.attachment_folder = "../x"; }),
     SettingsError::invalid_folder("a/")},
    {std::nullopt, with([](VaultSettings& s) { s.attachment_folder = "../x"; }), SettingsError::invalid_folder("../x")},
    {"[1,2]", sample_settings(), SettingsError::unreadable("JSON 객체가 아닙니다")},
    {"\"text\"", sample_settings(), SettingsError::unreadable("JSON 객체가 아닙니다")},
    // Invalid folders are reported before an unreadable old file.
    {"[1,2]", with([](VaultSettings& s) { s.template_folder = "a\\b"; }), SettingsError::invalid_folder("a\\b")},
  };
  for (const auto& c : cases) {
    auto merged = merge_vault_settings_json(c.old, c.settings);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), c.error);
  }
  // Both the inbox and the quick memo folder are bad here; the inbox is checked first and is the
  // one reported, as sent.
  auto spaces = merge_note_spaces_json(std::nullopt, NoteSpaces{"ok", "Inbox/", ".memo"});
  ASSERT_FALSE(spaces);
  EXPECT_EQ(spaces.error(), SettingsError::invalid_folder("Inbox/"));
}

// A plain nlohmann::json parse would skip the byte order mark and keep just the last of two equal
// keys, so the merge needs stricter reading than the library's default. 1e400 does not fit a
// double. The empty string is a file with no content and is refused, unlike nullopt, which means
// there is no file and starts a new object.
TEST(SettingsMerge, UnreadableOldFilesAreNeverRewritten) {
  // Each of these would lose or change something if it were merged into.
  for (std::string old : {std::string("abc"), std::string("\xEF\xBB\xBF{}"), std::string(R"({"a":1,"a":2})"),
                          std::string("{} x"), std::string(R"({"n":1e400})"), std::string("")}) {
    auto merged = merge_note_spaces_json(old, NoteSpaces{});
    ASSERT_FALSE(merged) << old;
    EXPECT_EQ(merged.error().kind, SettingsError::Kind::Unreadable) << old;
    EXPECT_FALSE(merged.error().text.empty());
    // The detail is shown to the user, so it must not start with the library's own exception
    // prefix.
    EXPECT_FALSE(merged.error().text.starts_with("[json.exception")) << merged.error().text;
  }
}

// The text is compared whole, so key order counts; this is why to_json returns ordered_json, as a
// plain json would sort the keys. Absent optionals appear as null instead of being left out, and
// "folder" appears inside newNote just for the folder kind.
TEST(SettingsJson, PageFormsInDeclarationOrder) {
  SettingsView view;
  view.source = SettingsSource::Obsidian;
  view.settings.attachment_folder = "/";
  view.settings.new_note = NewNoteLocation::root();
  view.settings.trash = TrashLocation::System;
  view.spaces.inbox_folder = "In";
  view.saved_copy = sample_settings();
  view.base = std::string(64, 'a');
  EXPECT_EQ(to_json(view).dump(),
            R"({"source":"obsidian","settings":{"attachmentFolder":"/","newNote":{"kind":"root"},)"
            R"("templateFolder":null,"trash":"system"},"spaces":{"slipBoxFolder":null,"inboxFolder":"In",)"
            R"("quickMemoFolder":null},"savedCopy":{"attachmentFolder":"첨부","newNote":{"kind":"folder",)"
            R"("folder":"Inbox"},"templateFolder":"Templates","trash":"system"},"base":")" +
              std::string(64, 'a') + R"("})");
  EXPECT_EQ(to_json(SettingsView{}).dump(),
            R"({"source":"mirefolio","settings":{"attachmentFolder":"./","newNote":{"kind":"current"},)"
            R"("templateFolder":null,"trash":"vault"},"spaces":{"slipBoxFolder":null,"inboxFolder":null,)"
            R"("quickMemoFolder":null},"savedCopy":null,"base":null})");
}

TEST(SettingsJson, ReadersOfThePageValues) {
  // Going through text turns the ordered_json that is sent into the plain json that the readers
  // take.
  auto round = vault_settings_from_json(nlohmann::json::parse(to_json(sample_settings()).dump()));
  ASSERT_TRUE(round);
  EXPECT_EQ(*round, sample_settings());

  // In the array form position replaces the key, so an absent template folder must still hold its
  // place as null.
  auto from_array = vault_settings_from_json(nlohmann::json::parse(R"(["./",{"kind":"root"},null,"vault"])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->new_note, NewNoteLocation::root());
  EXPECT_EQ(from_array->template_folder, std::nullopt);

  // A missing key is accepted for the optional template folder alone; the bad cases below show
  // that leaving out one of the other three is an error.
  auto missing_optional = vault_settings_from_json(
    nlohmann::json::parse(R"({"attachmentFolder":"x","newNote":{"kind":"current"},"trash":"system","extra":1})"));
  ASSERT_TRUE(missing_optional);
  EXPECT_EQ(missing_optional->template_folder, std::nullopt);

  struct Bad {
    std::string json, error;
  };
  // The messages are compared exactly, and they name the inner problem even when it lies inside
  // newNote. The three-element array shows that the array form demands its full length, here 4.
  const std::vector<Bad> bad = {
    {R"({"newNote":{"kind":"root"},"trash":"vault"})", "missing field `attachmentFolder`"},
    {R"({"attachmentFolder":"x","trash":"vault"})", "missing field `newNote`"},
    {R"({"attachmentFolder":"x","newNote":{"kind":"root"}})", "missing field `trash`"},
    {R"({"attachmentFolder":"x","newNote":{"kind":"up"},"trash":"vault"})",
     "unknown variant `up`, expected one of `root`, `current`, `folder`"},
    {R"({"attachmentFolder":"x","newNote":{"kind":"folder"},"trash":"vault"})", "missing field `folder`"},
    {R"({"attachmentFolder":"x","newNote":{"kind":"root"},"trash":"bin"})",
     "unknown variant `bin`, expected `system` or `vault`"},
    {R"({"attachmentFolder":1,"newNote":{"kind":"root"},"trash":"vault"})", "invalid type: number 1, expected a string"},
    {R"(["./",{"kind":"root"},null])", "invalid length 3, expected struct VaultSettings with 4 elements"},
    {R"("x")", "invalid type: string \"x\", expected struct VaultSettings"},
  };
  for (const auto& b : bad) {
    auto read = vault_settings_from_json(nlohmann::json::parse(b.json));
    ASSERT_FALSE(read) << b.json;
    EXPECT_EQ(read.error(), b.error);
  }

  // For a note space a missing key and an explicit null mean the same: no folder.
  auto spaces = note_spaces_from_json(nlohmann::json::parse(R"({"inboxFolder":"In","quickMemoFolder":null})"));
  ASSERT_TRUE(spaces);
  EXPECT_EQ(*spaces, (NoteSpaces{std::nullopt, "In", std::nullopt}));
  auto spaces_array = note_spaces_from_json(nlohmann::json::parse(R"(["a",null,"c"])"));
  ASSERT_TRUE(spaces_array);
  EXPECT_EQ(*spaces_array, (NoteSpaces{"a", std::nullopt, "c"}));
  // Being optional does not excuse a wrong type; a number is an error and not read as none.
  EXPECT_FALSE(note_spaces_from_json(nlohmann::json::parse(R"({"inboxFolder":3})")));
}

// ---- on disk ----

class SettingsTest : public VaultFixture {
 protected:
  // A marker that no file in these tests contains. If it is still here after a call, the session's
  // copy was not refreshed.
  std::string attachment_folder = "unset";
  bool file_window = false;

  // The session refers to the fixture's string, so a save writes through to it, but copies
  // file_window. Set the flag before calling this.
  SettingsSession session() { return {s(), file_window, attachment_folder}; }
  SettingsView view() { return load_vault_settings(s()); }
  // Reads the file anew at each call. Passing base() gives a save the current digest; a test of a
  // stale base must store the result first.
  std::optional<std::string> base() { return view().base; }
  std::string text_of(const WorkspaceResult<void>& r) { return r ? std::string("ok") : error_text(r.error()); }
};

TEST_F(SettingsTest, DefaultsWithoutAnyFile) {
  SettingsView v = view();
  EXPECT_EQ(v, SettingsView{});
  EXPECT_EQ(v.settings.attachment_folder, "./");
  EXPECT_EQ(v.settings.new_note, NewNoteLocation::current());
  EXPECT_EQ(v.settings.trash, TrashLocation::Vault);
  EXPECT_EQ(v.base, std::nullopt);
}

// The cases go through one file that is overwritten in turn. One bad member falls back to its own
// default and leaves the others readable, while text that cannot be read as a single clean object
// falls back as a whole, even if it contains a usable trashOption.
TEST_F(SettingsTest, OwnFileReadings) {
  struct Case {
    std::string file;
    VaultSettings settings;
    NoteSpaces spaces;
  };
  auto settings = [](std::string att, NewNoteLocation nn, std::optional<std::string> t, TrashLocation tr) {
    return VaultSettings{std::move(att), std::move(nn), std::move(t), tr};
  };
  const auto V = TrashLocation::Vault, S = TrashLocation::System;
  // In the own file trashOption must be exactly "system" to choose the system trash; a missing
  // value, "local" and "System" all give the vault trash.
  const std::vector<Case> cases = {
    {R"({"templateFolder":" /Templates/ ","inboxFolder":"In","slipBoxFolder":".x","quickMemoFolder":"/q/"})",
     settings("./", NewNoteLocation::current(), "Templates", V), {std::nullopt, "In", "q"}},
    {R"({"templateFolder":".Templates"})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"newFileLocation":"folder"})", settings("./", NewNoteLocation::root(), std::nullopt, V), {}},
    {R"({"newFileLocation":"Folder"})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"trashOption":"local"})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"trashOption":"system"})", settings("./", NewNoteLocation::current(), std::nullopt, S), {}},
    {R"({"trashOption":"System"})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"attachmentFolderPath":"./a/b/"})", settings("./a/b/", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"attachmentFolderPath":"../a"})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    {R"({"attachmentFolderPath":5})", settings("./", NewNoteLocation::current(), std::nullopt, V), {}},
    // Unreadable files give the defaults.
    {R"(["a"])", VaultSettings{}, {}},
    {"\xEF\xBB\xBF{\"trashOption\":\"system\"}", VaultSettings{}, {}},
    {R"({"trashOption":"system","trashOption":"system"})", VaultSettings{}, {}},
  };
  for (const auto& c : cases) {
    put(".mirefolio/settings.json", c.file);
    SettingsView v = view();
    EXPECT_EQ(v.source, SettingsSource::Mirefolio);
    EXPECT_EQ(v.settings, c.settings) << c.file;
    EXPECT_EQ(v.spaces, c.spaces) << c.file;
    EXPECT_EQ(v.saved_copy, std::nullopt);
    // The digest covers the raw bytes, byte order mark and duplicate keys included, and is present
    // even when the content gave nothing but defaults.
    EXPECT_EQ(v.base, sha256_hex_of(c.file));
  }
}

// The folder alone switches the source, even with no file in it. Defaults differ from the own
// file's: attachments at "/", new notes at the root, and the system trash unless trashOption is
// "local". Unreadable files give these same defaults. A templates folder of "tpl/" is trimmed to
// "tpl".
TEST_F(SettingsTest, ObsidianReadings) {
  mkdir(".obsidian");
  struct Case {
    std::optional<std::string> app, templates;
    VaultSettings settings;
  };
  const auto V = TrashLocation::Vault, S = TrashLocation::System;
  const std::vector<Case> cases = {
    {std::nullopt, std::nullopt, {"/", NewNoteLocation::root(), std::nullopt, S}},
    {R"({"trashOption":"local"})", std::nullopt, {"/", NewNoteLocation::root(), std::nullopt, V}},
    {R"({"trashOption":"system"})", std::nullopt, {"/", NewNoteLocation::root(), std::nullopt, S}},
    {R"({"newFileLocation":"Folder"})", std::nullopt, {"/", NewNoteLocation::root(), std::nullopt, S}},
    {R"({"newFileLocation":"current","attachmentFolderPath":"./"})", R"({"folder":"tpl/"})",
     {"./", NewNoteLocation::current(), "tpl", S}},
    {R"({"newFileLocation":"folder","newFileFolderPath":"Inbox","attachmentFolderPath":"첨부"})", R"({"folder":7})",
     {"첨부", NewNoteLocation::in_folder("Inbox"), std::nullopt, S}},
    {"not json", "[]", {"/", NewNoteLocation::root(), std::nullopt, S}},
  };
  for (const auto& c : cases) {
    // A case with no text means the file is absent, so leftovers from the case before must go.
    // remove just returns false when there is nothing to delete.
    std::filesystem::remove(os(".obsidian/app.json"));
    std::filesystem::remove(os(".obsidian/templates.json"));
    if (c.app) put(".obsidian/app.json", *c.app);
    if (c.templates) put(".obsidian/templates.json", *c.templates);
    SettingsView v = view();
    EXPECT_EQ(v.source, SettingsSource::Obsidian);
    EXPECT_EQ(v.settings, c.settings) << c.app.value_or("-");
  }
}

// What counts is that a settings member is present, not that its value is usable. Note spaces
// alone give no copy, whereas attachmentFolderPath with the number 7 gives one that holds the
// default "./".
TEST_F(SettingsTest, SavedCopyOnlyWhenTheOwnFileHoldsSettings) {
  mkdir(".obsidian");
  put(".mirefolio/settings.json", R"({"inboxFolder":"In"})");
  EXPECT_EQ(view().saved_copy, std::nullopt);
  EXPECT_EQ(view().spaces.inbox_folder, "In");
  put(".mirefolio/settings.json", R"({"attachmentFolderPath":7})");
  ASSERT_TRUE(view().saved_copy);
  EXPECT_EQ(view().saved_copy->attachment_folder, "./");
  put(".mirefolio/settings.json", R"({"newFileLocation":"root"})");
  ASSERT_TRUE(view().saved_copy);
  EXPECT_EQ(view().saved_copy->new_note, NewNoteLocation::root());
}

// The source depends on a folder; a plain file with that name leaves the vault on its own
// settings.
TEST_F(SettingsTest, AnObsidianFileIsNotAnObsidianVault) {
  put(".obsidian", "x");
  EXPECT_EQ(view().source, SettingsSource::Mirefolio);
}

// A base of nullopt says that the page saw no file, which is right for a new vault. The digest of
// the next view must match the written bytes, or the following save would be refused.
TEST_F(SettingsTest, FirstSaveCreatesTheFileAndRefreshesTheSession) {
  VaultSettings settings = sample_settings();
  EXPECT_EQ(text_of(save_vault_settings_core(session(), settings, std::nullopt)), "ok");
  EXPECT_EQ(get(".mirefolio/settings.json"), *merge_vault_settings_json(std::nullopt, settings));
  EXPECT_EQ(attachment_folder, "첨부");
  SettingsView v = view();
  EXPECT_EQ(v.settings, settings);
  EXPECT_EQ(v.base, sha256_hex_of(get(".mirefolio/settings.json")));
}

TEST_F(SettingsTest, NoteSpacesSaveKeepsForeignMembers) {
  put(".mirefolio/settings.json", R"({"phone":{"theme":"dark"},"n":1.5,"inboxFolder":"Old","trashOption":"system"})");
  NoteSpaces spaces{"Slip", std::nullopt, "Memo"};
  EXPECT_EQ(text_of(save_note_spaces_core(session(), spaces, base())), "ok");
  EXPECT_EQ(get(".mirefolio/settings.json"),
            "{\n"
            "  \"n\": 1.5,\n"
            "  \"phone\": {\n"
            "    \"theme\": \"dark\"\n"
            "  },\n"
            "  \"quickMemoFolder\": \"Memo\",\n"
            "  \"slipBoxFolder\": \"Slip\",\n"
            "  \"trashOption\": \"system\"\n"
            "}\n");
  // Saving note spaces refreshes the session's attachment folder as well; with no such member in
  // the file it becomes the default "./".
  EXPECT_EQ(attachment_folder, "./");
}

// A view of a broken file still carries a base, so the save gets past the base comparison and is
// stopped by the merge. The user then learns that the file is unreadable and not that it changed,
// and its content is kept.
TEST_F(SettingsTest, UnreadableOwnFileRefusesSaves) {
  put(".mirefolio/settings.json", "abc");
  SettingsView v = view();
  EXPECT_EQ(v.settings, VaultSettings{});
  EXPECT_EQ(v.base, sha256_hex_of("abc"));
  std::string text = text_of(save_note_spaces_core(session(), NoteSpaces{}, v.base));
  EXPECT_TRUE(text.starts_with("orvane 설정 파일을 읽지 못했습니다: ")) << text;
  EXPECT_GT(text.size(), std::string("orvane 설정 파일을 읽지 못했습니다: ").size());

  put(".mirefolio/settings.json", "[1]");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{}, base())),
            "orvane 설정 파일을 읽지 못했습니다: JSON 객체가 아닙니다");
  EXPECT_EQ(get(".mirefolio/settings.json"), "[1]");
  // A refused save must leave the session's copy as it was.
  EXPECT_EQ(attachment_folder, "unset");
}

TEST_F(SettingsTest, BaseCheck) {
  // A base while the file is missing, no base while it exists, and a stale base.
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{}, std::string(64, '0'))), kChanged);
  EXPECT_FALSE(has(".mirefolio/settings.json"));
  put(".mirefolio/settings.json", "{}");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{}, std::nullopt)), kChanged);
  // The base is compared as text in lowercase hex, so the same digest in capitals counts as a
  // mismatch.
  std::string upper = sha256_hex_of("{}");
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{}, upper)), kChanged);

  // Two saves from the same view: the second one sees the first one's change.
  auto seen = base();
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"a", {}, {}}, seen)), "ok");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"b", {}, {}}, seen)), kChanged);
  EXPECT_EQ(view().spaces.slip_box_folder, "a");
  // ... unless the first one changed nothing.
  seen = base();
  // Slip box "a" is already stored, so the bytes and their digest stay the same and `seen` still
  // fits the save of "c" that follows.
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"a", {}, {}}, seen)), "ok");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"c", {}, {}}, seen)), "ok");
}

// The first save leaves the text in merged form, so repeating it yields identical bytes. Counting
// exclusive creates and exchanges proves that not even a temporary sibling was made.
TEST_F(SettingsTest, UnchangedTextWritesNothing) {
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"a", {}, {}}, std::nullopt)), "ok");
  std::size_t creates = fs.calls(FsOp::CreateExclusive);
  std::size_t swaps = fs.calls(FsOp::RenameExchange);
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"a", {}, {}}, base())), "ok");
  EXPECT_EQ(fs.calls(FsOp::CreateExclusive), creates);
  EXPECT_EQ(fs.calls(FsOp::RenameExchange), swaps);
}

// The base matches when the save starts, so the base comparison alone cannot catch this change.
// The replace step has to compare the file with the old bytes again, keep the newer content and
// clean up its sibling.
TEST_F(SettingsTest, ChangeBetweenBaseCheckAndReplaceIsRefused) {
  put(".mirefolio/settings.json", R"({"inboxFolder":"In"})");
  auto seen = base();
  // Another computer's sync lands while our temporary sibling is being written.
  fs.hook(FsOp::CreateExclusive, [&](const FsCall& call) {
    if (call.path.ends_with(".settings.json.mirefolio-tmp")) put(".mirefolio/settings.json", R"({"inboxFolder":"Other"})");
  });
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"Slip", {}, {}}, seen)), kChanged);
  EXPECT_EQ(get(".mirefolio/settings.json"), R"({"inboxFolder":"Other"})");
  EXPECT_FALSE(has(".mirefolio/.settings.json.mirefolio-tmp"));
  EXPECT_EQ(attachment_folder, "unset");
}

// The failure comes after the sibling exists, so cleanup must also happen on this path, and the
// original stays whole.
TEST_F(SettingsTest, FailedReplaceRemovesTheTemporarySibling) {
  put(".mirefolio/settings.json", "{}");
  fs.fail_always(FsOp::RenameExchange, EIO);
  std::string text = text_of(save_note_spaces_core(session(), NoteSpaces{"Slip", {}, {}}, base()));
  EXPECT_TRUE(text.starts_with("입출력 오류: ")) << text;
  EXPECT_EQ(get(".mirefolio/settings.json"), "{}");
  EXPECT_FALSE(has(".mirefolio/.settings.json.mirefolio-tmp"));
}

// With no old file the save creates settings.json directly and exclusively, so a file that appears
// at that moment wins. The error is then the one for an existing name and not kChanged, because
// the base comparison had already passed.
TEST_F(SettingsTest, FileCreatedMeanwhileIsNotOverwritten) {
  fs.hook(FsOp::CreateExclusive, [&](const FsCall& call) {
    if (call.path.ends_with("/settings.json")) put(".mirefolio/settings.json", "{\"theirs\":1}");
  });
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"Slip", {}, {}}, std::nullopt)),
            "같은 이름의 노트가 이미 있습니다: .mirefolio/settings.json");
  EXPECT_EQ(get(".mirefolio/settings.json"), "{\"theirs\":1}");
}

// An I/O error must not pass for a missing file. With a base of nullopt that mistake would satisfy
// the base comparison and lead on to creating the file.
TEST_F(SettingsTest, OtherReadFailuresAreStorageErrors) {
  put(".mirefolio/settings.json", "{}");
  // Failing both the open and the read makes the test independent of which of them reports the
  // error first.
  fs.fail_always(FsOp::OpenRead, EIO);
  fs.fail_always(FsOp::ReadFile, EIO);
  std::string text = text_of(save_note_spaces_core(session(), NoteSpaces{}, std::nullopt));
  fs.clear();
  EXPECT_TRUE(text.starts_with("입출력 오류: .mirefolio/settings.json")) << text;
}

// The error names the folder's path, the name that is taken, and not the settings file inside it.
TEST_F(SettingsTest, AFileInPlaceOfTheFolderFailsTheSave) {
  put(".mirefolio", "x");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"a", {}, {}}, std::nullopt)),
            "같은 이름의 노트가 이미 있습니다: .mirefolio");
}

TEST_F(SettingsTest, SaveRefusalsInOrder) {
  // "./img" is a legal attachment folder when read, so this refusal comes from the stricter save
  // rule.
  EXPECT_EQ(text_of(save_vault_settings_core(session(), [] {
              VaultSettings s = sample_settings();
              s.attachment_folder = "./img";
              return s;
            }(), std::nullopt)),
            "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): ./img");
  // The stricter attachment check comes before the base check; the template folder after it.
  put(".mirefolio/settings.json", "{}");
  VaultSettings bad_template = sample_settings();
  bad_template.template_folder = "../t";
  // The template folder is bad and the base is wrong too; the base is reported first. With the
  // right base the same settings get as far as the folder error.
  EXPECT_EQ(text_of(save_vault_settings_core(session(), bad_template, std::nullopt)), kChanged);
  EXPECT_EQ(text_of(save_vault_settings_core(session(), bad_template, base())),
            "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): ../t");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"ok", "Inbox/", std::nullopt}, base())),
            "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): Inbox/");
  EXPECT_EQ(get(".mirefolio/settings.json"), "{}");
  // The base is correct here, so what stops the copy is that the vault has no Obsidian settings to
  // copy from.
  EXPECT_EQ(text_of(save_settings_copy_core(session(), base())), "Obsidian 설정을 쓰는 서재가 아닙니다");
}

// The window check comes before the other work: the three saves fail alike, including the copy,
// which this vault could not do anyway, and no folder is left behind.
TEST_F(SettingsTest, FileWindowsCannotSave) {
  file_window = true;
  const std::string outside = "서재 밖 파일 창에서는 할 수 없습니다";
  EXPECT_EQ(text_of(save_vault_settings_core(session(), sample_settings(), std::nullopt)), outside);
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{}, std::nullopt)), outside);
  EXPECT_EQ(text_of(save_settings_copy_core(session(), std::nullopt)), outside);
  EXPECT_FALSE(has(".mirefolio"));
  // Reading works in a file window too, from its folder.
  put(".mirefolio/settings.json", R"({"attachmentFolderPath":"/"})");
  EXPECT_EQ(vault_settings_core(session()).settings.attachment_folder, "/");
  EXPECT_EQ(attachment_folder, "/");
}

// An Obsidian vault still has its own file for note spaces and for a copy of the settings. Saving
// note spaces does not create a copy, as slipBoxFolder is not a settings member.
TEST_F(SettingsTest, ObsidianVaultSavesSpacesAndCopiesButNotSettings) {
  const std::string app = R"({"attachmentFolderPath":"첨부","trashOption":"local","newFileLocation":"current"})";
  put(".obsidian/app.json", app);
  EXPECT_EQ(text_of(save_vault_settings_core(session(), sample_settings(), std::nullopt)),
            "이 서재는 Obsidian 설정을 씁니다. 설정은 Obsidian에서 바꿔 주세요");
  EXPECT_EQ(text_of(save_note_spaces_core(session(), NoteSpaces{"Slip", {}, {}}, std::nullopt)), "ok");
  EXPECT_EQ(view().spaces.slip_box_folder, "Slip");
  EXPECT_EQ(view().saved_copy, std::nullopt);

  // The copy takes the settings as currently read from the Obsidian files and merges them into the
  // own file, which is why the slip box folder saved before is still there afterwards.
  EXPECT_EQ(text_of(save_settings_copy_core(session(), base())), "ok");
  SettingsView v = vault_settings_core(session());
  EXPECT_EQ(v.source, SettingsSource::Obsidian);
  ASSERT_TRUE(v.saved_copy);
  EXPECT_EQ(*v.saved_copy, v.settings);
  EXPECT_EQ(v.spaces.slip_box_folder, "Slip");
  // Traced from app.json: "local" gives the vault trash, and with no templates.json the template
  // folder is none.
  EXPECT_EQ(v.settings, (VaultSettings{"첨부", NewNoteLocation::current(), std::nullopt, TrashLocation::Vault}));
  EXPECT_EQ(attachment_folder, "첨부");
  // The Obsidian files are only ever read.
  EXPECT_EQ(get(".obsidian/app.json"), app);
  EXPECT_FALSE(has(".obsidian/templates.json"));
}

// Loading a view and saving it back unchanged can fail: "./img" in a file is used as it stands,
// but the page has to send a form such as "img" to save it.
TEST_F(SettingsTest, ReaderAcceptsWhatTheSaveRefuses) {
  put(".mirefolio/settings.json", R"({"attachmentFolderPath":"./img"})");
  EXPECT_EQ(vault_settings_core(session()).settings.attachment_folder, "./img");
  EXPECT_EQ(attachment_folder, "./img");
  VaultSettings same = view().settings;
  EXPECT_EQ(text_of(save_vault_settings_core(session(), same, base())),
            "쓸 수 없는 폴더입니다 (점으로 시작하는 폴더, `..`, `\\`는 쓸 수 없습니다): ./img");
}

}  // namespace
}  // namespace mf
