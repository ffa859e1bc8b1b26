/*
 * Checks the name predicates against tables of names and expected answers. Each row of the first
 * table goes through the image, attachment and event tests together, so a change that moves a name
 * from one group to another shows up as a failed row. The second table covers the search for dot
 * components in paths.
 */
#include "core/vault/kinds.h"

#include <gtest/gtest.h>

namespace mf {
namespace {

TEST(FileKinds, NameTable) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> mime;
    bool attachment, favorite, annotation;
  };
  // "annotation.json" lacks the dot that begins the event suffix, so it counts as a plain
  // attachment, and "x.based" passes because the extension is compared whole with "base". ".png"
  // is an image although it starts with a dot, since the extension lookup accepts a dot at
  // position 0.
  const Case cases[] = {
    // name                     mime              attach fav    annot
    {"photo.png",               "image/png",      false, false, false},
    {"X.JPEG",                  "image/jpeg",     false, false, false},
    {"a.jpg",                   "image/jpeg",     false, false, false},
    {"anim.Gif",                "image/gif",      false, false, false},
    {"b.webp",                  "image/webp",     false, false, false},
    {"c.avif",                  "image/avif",     false, false, false},
    {"d.bmp",                   "image/bmp",      false, false, false},
    {"도식.SVG",                 "image/svg+xml",  false, false, false},
    {".png",                    "image/png",      false, false, false},
    {"x.",                      std::nullopt,     false, false, false},
    {"x",                       std::nullopt,     false, false, false},
    {"README",                  std::nullopt,     false, false, false},
    {"png",                     std::nullopt,     false, false, false},
    {"x.tiff",                  std::nullopt,     true,  false, false},
    {"report.pdf",              std::nullopt,     true,  false, false},
    {"a.tar.gz",                std::nullopt,     true,  false, false},
    {"계약서.HWP",               std::nullopt,     true,  false, false},
    {".gitignore",              std::nullopt,     false, false, false},
    {"notes.MD",                std::nullopt,     false, false, false},
    {"x.canvas",                std::nullopt,     false, false, false},
    {"x.Canvas",                std::nullopt,     false, false, false},
    {"x.base",                  std::nullopt,     false, false, false},
    {"x.based",                 std::nullopt,     true,  false, false},
    {"2024.annotation.json",    std::nullopt,     false, false, true},
    {".annotation.json",        std::nullopt,     false, false, true},
    {"01J.ANNOTATION.JSON",     std::nullopt,     false, false, true},
    {"annotation.json",         std::nullopt,     true,  false, false},
    {"01J.favorite.json",       std::nullopt,     false, true,  false},
    {".favorite.json",          std::nullopt,     false, true,  false},
    {"x.Favorite.Json",         std::nullopt,     false, true,  false},
    {"favorite.json",           std::nullopt,     true,  false, false},
    {"data.json",               std::nullopt,     true,  false, false},
    {".a.pdf.mirefolio-tmp",    std::nullopt,     false, false, false},
  };
  for (const Case& c : cases) {
    auto mime = image_mime_for_name(c.name);
    EXPECT_EQ(mime, c.mime) << c.name;
    // Follows from the MIME column: a name is an image exactly when a type is found for it.
    EXPECT_EQ(is_image_name(c.name), c.mime.has_value()) << c.name;
    EXPECT_EQ(is_attachment_name(c.name), c.attachment) << c.name;
    // The path test needs no column of its own because it is the union of two others: "photo.png"
    // passes as an image, "report.pdf" as an attachment, "x.canvas" as neither.
    EXPECT_EQ(is_attachment_path(c.name), c.attachment || c.mime.has_value()) << c.name;
    EXPECT_EQ(is_favorite_event_name(c.name), c.favorite) << c.name;
    EXPECT_EQ(is_annotation_event_name(c.name), c.annotation) << c.name;
  }
}

TEST(FileKinds, HiddenComponent) {
  struct Case {
    std::string_view path;
    bool hidden;
  };
  // An empty path has no component and gives false, while "." alone is a component that begins
  // with a dot. A dot further into a component, as in "a/b.png", does not count.
  const Case cases[] = {
    {"", false},           {"a/b.png", false},    {".trash/x.pdf", true}, {"a/.cache/x", true},
    {"a/.x", true},        {"a./b", false},       {"첨부/사진.png", false}, {".", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_hidden_component(c.path), c.hidden) << c.path;
  }
}

}  // namespace
}  // namespace mf
