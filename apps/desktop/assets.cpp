/*
 * Answers page requests from files packed into one blob. from_blob reads the directory and records
 * where each file's packed bytes lie; serve_asset then finds the asset for a request path, unpacks
 * it and builds the response with its type and headers. The table and its assets are views into
 * the blob, so the blob must stay alive and unmoved while they are in use. Unpacking is repeated
 * for each request, as no unpacked bytes are kept.
 */
#include "apps/desktop/assets.h"

#include <cctype>
#include <vector>

#include <brotli/decode.h>

#include "apps/desktop/ascii.h"

namespace mf {

namespace {

constexpr std::string_view kMagic = "MFAS";
// Compared for equality in from_blob, so a change of the blob's layout needs a new number here and
// in the packer together.
constexpr std::uint32_t kVersion = 2;

// Takes a little-endian number off the front of the view. When fewer than four bytes are left, it
// returns false and changes neither argument.
bool read_u32(std::string_view& in, std::uint32_t& out) {
  if (in.size() < 4) return false;
  out = 0;
  // Runs from the last byte to the first, so 02 00 00 00 gives 2. The cast matters where char is
  // signed: a byte such as 0x80 would otherwise be sign-extended and set all higher bits.
  for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  return true;
}

bool read_u64(std::string_view& in, std::uint64_t& out) {
  if (in.size() < 8) return false;
  out = 0;
  for (int i = 7; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(8);
  return true;
}

// Cuts the last path segment off first, so a dot in a folder name does not count: "/a.b/noext" has
// no extension. A dot at the start of the name does not count either, so "/.hidden" has none.
std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

// Works in two passes because the packed bytes begin where the directory ends: the first collects
// the sizes, the second slices the rest of the blob by them.
std::expected<AssetTable, std::string> AssetTable::from_blob(std::string_view blob) {
  AssetTable table;
  if (blob.empty()) return table;  // a build without a page
  if (!blob.starts_with(kMagic)) return std::unexpected(std::string("asset blob: bad magic"));
  blob.remove_prefix(kMagic.size());
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!read_u32(blob, version) || version != kVersion || !read_u32(blob, count)) {
    return std::unexpected(std::string("asset blob: bad header"));
  }
  struct Entry {
    std::string_view path;
    std::uint64_t packed_size;
    std::uint64_t unpacked_size;
  };
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t path_size = 0;
    Entry entry{};
    // The short-circuit order is the order of the fields in the blob. The path length is checked
    // last, against what remains after the three numbers.
    if (!read_u32(blob, path_size) || !read_u64(blob, entry.packed_size) ||
        !read_u64(blob, entry.unpacked_size) || blob.size() < path_size) {
      return std::unexpected(std::string("asset blob: truncated directory"));
    }
    entry.path = blob.substr(0, path_size);
    blob.remove_prefix(path_size);
    entries.push_back(entry);
  }
  // The packed bytes follow the directory in its order; only their bounds are checked here,
  // so that start-up does not read them.
  for (const Entry& entry : entries) {
    // This check must come before substr, which would silently shorten the slice at the end of the
    // blob.
    if (blob.size() < entry.packed_size) return std::unexpected(std::string("asset blob: truncated entry"));
    // emplace keeps the first entry when a path occurs twice.
    table.assets_.emplace(entry.path, Asset{.path = entry.path,
                                            .packed = blob.substr(0, entry.packed_size),
                                            .unpacked_size = entry.unpacked_size});
    // Runs for each entry, stored or not, to keep the slices in step: with packed sizes 10 and 5,
    // the second file starts at offset 10.
    blob.remove_prefix(entry.packed_size);
  }
  return table;
}

// The pointer refers to an entry inside the table and is valid as long as that entry exists.
const Asset* AssetTable::find(std::string_view path) const {
  auto it = assets_.find(path);
  return it == assets_.end() ? nullptr : &it->second;
}

// Decodes in a single pass, so "%2541" gives "%41". Unlike percent_decode_header, it does not
// accept "+" as part of an escape and leaves the decoded bytes as they are, valid UTF-8 or not.
std::string percent_decode_request_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_digit_value(path[i + 1]);
      const int lo = hex_digit_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own increment this skips all three characters of the escape.
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

// The trailing slash is cut before decoding, so one written as %2F stays. "/docs/" becomes "docs"
// and tries "/docs", "/docs.html" and "/docs/index.html" in turn.
const Asset* lookup_asset(const AssetTable& table, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode_request_path(trimmed);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // The last candidate lets an unknown path, even that of a missing script, be answered with the
  // index page instead of a 404.
  for (const std::string& candidate :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (const Asset* asset = table.find(candidate)) return asset;
  }
  return nullptr;
}

std::expected<std::string, std::string> unpack_asset(const Asset& asset) {
  std::string out(asset.unpacked_size, '\0');
  // Passed in as the room in the buffer and set by the decoder to the number of bytes written.
  std::size_t size = out.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.packed.size(), reinterpret_cast<const std::uint8_t*>(asset.packed.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream longer than the buffer makes the decoder fail; a shorter one succeeds, so the size
  // comparison is what catches it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.unpacked_size) {
    return std::unexpected("asset " + std::string(asset.path) + " cannot be unpacked");
  }
  return out;
}

// The extension is lowered before the search because the table holds lower-case names: "/a.JS"
// matches "js". A missing or unlisted extension falls through to application/octet-stream.
std::string content_type_for(std::string_view path) {
  std::string ext(extension_of(path));
  for (char& c : ext) c = ascii_lower(c);
  struct Type {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
  };
  for (const Type& type : kTypes) {
    if (type.ext == ext) return std::string(type.type);
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                          std::string_view content_security_policy) {
  AssetResponse response;
  const Asset* asset = lookup_asset(table, request_path);
  if (asset == nullptr) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "the page is not part of this build";
  } else if (auto bytes = unpack_asset(*asset); !bytes) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = bytes.error();
  } else {
    // Type and policy follow the asset that was found, not the requested path: "/settings" served
    // from "/settings.html" is HTML, and so is the index page sent for an unknown ".css".
    response.content_type = content_type_for(asset->path);
    response.body = std::move(*bytes);
    if (asset->path.ends_with(".html")) {
      response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
    }
  }
  // WebKit applies nosniff to the scheme: the type must also be in the response's own headers.
  response.headers.emplace_back("Content-Type", response.content_type);
  // Added after the branches, so the 404 and 500 answers carry it too.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace mf
