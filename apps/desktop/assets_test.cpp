/*
 * Tests the asset table on blobs made by pack_assets, so the packer and the reader are checked as
 * a pair. The fixture packs a small site for lookup, unpacking and response headers; the other
 * tests make their own blobs to cut, damage or place next to protected memory. Tables hold views,
 * so the bytes behind a table must outlive its use. mmap and mprotect tie these tests to a POSIX
 * system.
 */
#include "apps/desktop/assets.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "apps/desktop/testing/fake_shell.h"
#include "apps/desktop/tools/asset_pack.h"

namespace mf {
namespace {

// Deterministic, so a test can pack one copy and compare with a second. 7919 is odd, so each run
// of 256 bytes holds all 256 values, zero included. The largest product, 69999 * 7919, is about
// 554 million and fits in a 32-bit int.
std::string binary_font() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7919) % 256));
  return bytes;
}

class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names cover the lookup's steps: a direct hit, a name completed by ".html", a folder with
    // its own index.html, and a name with a blank that needs decoding. value() throws if packing
    // fails, which fails the test.
    blob = pack_assets({{"/index.html", "<!doctype html><div id=root></div>"},
                        {"/assets/index-abc.js", "console.log('한글')"},
                        {"/assets/index-abc.css", "body{}"},
                        {"/assets/a b.woff2", binary_font()},
                        {"/settings.html", "settings"},
                        {"/docs/index.html", "docs"},
                        {"/empty.txt", ""}})
               .value();
    // Must follow the packing: the table's paths and packed bytes point into blob, so changing
    // blob afterwards would invalidate them.
    table = AssetTable::from_blob(blob).value();
  }

  std::string served_path(std::string_view request) {
    const Asset* asset = lookup_asset(table, request);
    return asset == nullptr ? "<none>" : std::string(asset->path);
  }

  std::string blob;
  AssetTable table;
};

// "/settings" is found by the second candidate and "/docs" by the third. A trailing slash is
// dropped even after a file name, so "/assets/index-abc.js/" still finds the script.
TEST_F(AssetsTest, LookupFollowsTheFallbackOrder) {
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/index-abc.js/", "/assets/index-abc.js"},
      {"/assets/a%20b.woff2", "/assets/a b.woff2"},
      {"/settings", "/settings.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/no/such/page", "/index.html"},
      {"/assets/missing-123.js", "/index.html"},
      {"/INDEX.HTML", "/index.html"},  // exact paths only: an unknown path gets the page
  };
  for (const Case& c : cases) EXPECT_EQ(served_path(c.request), c.served) << c.request;
}

TEST_F(AssetsTest, UnpackedBytesAreTheBuildsBytes) {
  // The count of files packed in SetUp.
  EXPECT_EQ(table.size(), 7u);
  EXPECT_EQ(unpack_asset(*table.find("/assets/a b.woff2")).value(), binary_font());
  EXPECT_EQ(unpack_asset(*table.find("/assets/index-abc.js")).value(), "console.log('한글')");
  // An empty file is a success with no bytes, not an unpacking failure.
  EXPECT_EQ(unpack_asset(*table.find("/empty.txt")).value(), "");
}

TEST_F(AssetsTest, DocumentsCarryThePolicyAndEveryResponseItsType) {
  AssetResponse page = serve_asset(table, "/", "default-src 'self'");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, "<!doctype html><div id=root></div>");
  // Compares names exactly and returns the first match. "<absent>" keeps a missing header apart
  // from one with an empty value.
  auto header = [](const AssetResponse& r, std::string_view name) -> std::string {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return "<absent>";
  };
  EXPECT_EQ(header(page, "Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");

  // The policy "p" is passed in here as well, but a style sheet must come back without it.
  AssetResponse style = serve_asset(table, "/assets/index-abc.css", "p");
  EXPECT_EQ(style.content_type, "text/css; charset=utf-8");
  EXPECT_EQ(header(style, "Content-Type"), "text/css; charset=utf-8");
  EXPECT_EQ(header(style, "Content-Security-Policy"), "<absent>");
  EXPECT_EQ(serve_asset(table, "/assets/index-abc.js", "p").content_type, "text/javascript; charset=utf-8");
  // The type comes from the stored name, so the %20 in the request plays no part.
  EXPECT_EQ(serve_asset(table, "/assets/a%20b.woff2", "p").content_type, "font/woff2");
  // An unknown asset path receives the page, with its policy.
  EXPECT_EQ(header(serve_asset(table, "/assets/gone.css", "p"), "Content-Security-Policy"), "p");
}

// "/a.JS" shows that letter case is ignored. "/noext" and "/.hidden" count as having no extension
// and get the same type as the unlisted ".bin".
TEST(ContentTypes, TextGetsACharset) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {{"/a.html", "text/html; charset=utf-8"}, {"/a.JS", "text/javascript; charset=utf-8"},
                        {"/a.mjs", "text/javascript; charset=utf-8"}, {"/a.css", "text/css; charset=utf-8"},
                        {"/a.json", "application/json; charset=utf-8"}, {"/a.svg", "image/svg+xml; charset=utf-8"},
                        {"/a.png", "image/png"}, {"/a.woff", "font/woff"}, {"/a.ttf", "font/ttf"},
                        {"/a.bin", "application/octet-stream"}, {"/noext", "application/octet-stream"},
                        {"/.hidden", "application/octet-stream"}};
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetBlob, EmptyAndDamagedBlobs) {
  auto empty = AssetTable::from_blob("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  // Without an index.html even the last fallback finds nothing, so the answer is 404.
  EXPECT_EQ(serve_asset(*empty, "/", "p").status, 404);
  EXPECT_FALSE(AssetTable::from_blob("XXXX"));
  std::string blob = pack_assets({{"/index.html", "hello hello hello"}}).value();
  // The directory is still complete, but the file's packed size is now three bytes more than what
  // is left.
  EXPECT_FALSE(AssetTable::from_blob(blob.substr(0, blob.size() - 3)));
  // The header takes 12 bytes and the path length 4, which leaves 4 of the 8 bytes needed for the
  // packed size.
  EXPECT_FALSE(AssetTable::from_blob(blob.substr(0, 20)));  // inside the directory
  // A packed stream that does not unpack is an error, not a wrong page.
  std::string damaged = blob;
  // Flips bits within the packed bytes and leaves all lengths alone, so from_blob accepts the blob
  // and the damage shows up when the file is unpacked.
  damaged[damaged.size() - 2] ^= 0x55;
  auto table = AssetTable::from_blob(damaged);
  ASSERT_TRUE(table);
  EXPECT_FALSE(unpack_asset(*table->find("/index.html")));
}

// Start-up reads the directory only: the packed bytes, which hold fonts of megabytes, stay
// untouched (and out of memory) until a file is served.
TEST(AssetBlob, ReadingTheTableTouchesOnlyTheDirectory) {
  const std::vector<PackInput> files = {{"/index.html", "<html>"}, {"/assets/a.woff2", binary_font()}};
  const std::string blob = pack_assets(files).value();
  // The fixed header: 4 bytes each for the magic, the version and the count.
  std::size_t directory = 12;
  // 20 is the path length (4) plus two sizes (8 each). The paths here have 11 and 15 characters,
  // so the directory ends at 12 + 31 + 35 = 78.
  for (const PackInput& file : files) directory += 20 + file.path.size();

  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Shifts the blob so that its directory ends exactly on a page boundary. With pages of 4096
  // bytes the start is 4018, and 4018 + 78 = 4096.
  const std::size_t start = page - directory % page;
  // Rounded up to whole pages, the unit in which memory is mapped and protected.
  const std::size_t length = (start + blob.size() + page - 1) / page * page;
  void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  char* base = static_cast<char*>(region);
  std::memcpy(base + start, blob.data(), blob.size());
  // The first packed byte. It lies on a page boundary, as mprotect requires of its address.
  char* data = base + start + directory;
  // From here on, reading a packed byte ends the process with a signal, so a from_blob that
  // touched one would crash the test rather than fail a check.
  ASSERT_EQ(mprotect(data, base + length - data, PROT_NONE), 0);

  auto table = AssetTable::from_blob(std::string_view(base + start, blob.size()));
  ASSERT_TRUE(table) << table.error();
  // The lookup compares paths, which lie in the directory and are still readable.
  ASSERT_NE(table->find("/assets/a.woff2"), nullptr);
  // Unpacking reads the packed bytes, so access has to be restored first.
  ASSERT_EQ(mprotect(data, base + length - data, PROT_READ), 0);
  EXPECT_EQ(unpack_asset(*table->find("/assets/a.woff2")).value(), binary_font());
  EXPECT_EQ(unpack_asset(*table->find("/index.html")).value(), "<html>");
  // The table still points into the region, so it must not be used after this.
  munmap(region, length);
}

// The files are written in an order other than the expected one, so the sorting shows. The
// resulting paths start with "/" at the dist folder, as the lookup expects them.
TEST(AssetPack, ReadsADistFolderSorted) {
  const auto dist = testing::make_temp_folder("mf-dist");
  std::filesystem::create_directories(dist / "assets" / "fonts");
  // The stream is a temporary and closes at the end of the statement, so the text is written out
  // before the folder is read.
  std::ofstream(dist / "index.html") << "<html>";
  std::ofstream(dist / "assets" / "fonts" / "x.woff2") << "font";
  std::ofstream(dist / "assets" / "b.js") << "js";
  auto files = read_dist_folder(dist);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].path, "/assets/b.js");
  EXPECT_EQ((*files)[1].path, "/assets/fonts/x.woff2");
  EXPECT_EQ((*files)[2].path, "/index.html");
  // The same folder was read successfully just before, so the link is what makes the second read
  // fail; it is refused, not skipped.
  std::filesystem::create_symlink("/etc/hostname", dist / "link.txt");
  EXPECT_FALSE(read_dist_folder(dist));
  std::filesystem::remove_all(dist);
}

}  // namespace
}  // namespace mf
