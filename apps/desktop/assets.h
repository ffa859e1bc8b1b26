#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mf {

// One embedded file: its path ("/index.html", "/assets/...") and its Brotli-packed bytes.
struct Asset {
  std::string_view path;
  std::string_view packed;
  std::uint64_t unpacked_size = 0;
};

// The table of embedded files, read in place from the blob the build produced. The blob:
// "MFAS", u32 version 2, u32 count, the directory (per file u32 path length, u64 packed
// length, u64 unpacked length, the path), then the packed bytes of every file in the
// directory's order (integers little-endian).
class AssetTable {
 public:
  AssetTable() = default;
  static std::expected<AssetTable, std::string> from_blob(std::string_view blob);

  // Exact path, with its leading "/".
  const Asset* find(std::string_view path) const;
  std::size_t size() const { return assets_.size(); }

 private:
  std::map<std::string_view, Asset, std::less<>> assets_;
};

// The asset a request path is answered with: the path without a trailing "/", percent-decoded,
// without its leading "/" ("" means index.html); then that path, the path + ".html", the path +
// "/index.html", and last index.html itself. Null only when the table has no index.html.
const Asset* lookup_asset(const AssetTable& table, std::string_view request_path);

std::expected<std::string, std::string> unpack_asset(const Asset& asset);

// Content type by extension, with "; charset=utf-8" for text.
std::string content_type_for(std::string_view path);

// A response to a page request, independent of the web view.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Looks the path up, unpacks it and adds the content security policy to HTML documents.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                          std::string_view content_security_policy);

// Percent-decoding of a URL path (invalid escapes stay as they are).
std::string percent_decode_request_path(std::string_view path);

}  // namespace mf
