/*
 * Packs a folder of built assets into one blob. read_dist_folder loads the files as sorted path
 * and byte pairs; pack_assets compresses them with Brotli on several threads and then writes a
 * header, a directory and the compressed data, in the order of its input. A failure in either step
 * comes back as text, and no partial blob is returned.
 */
#include "apps/desktop/tools/asset_pack.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include <brotli/encode.h>

namespace mf {

namespace {

// Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Already-compressed formats gain nothing from the slowest settings.
int quality_for(const std::string& path) {
  // Takes what follows the last dot: "/img/A.PNG" gives "png" and so quality 4. Without a dot the
  // extension is empty and the highest quality applies.
  std::string ext = path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.') + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "woff" || ext == "woff2" || ext == "png" || ext == "jpg" || ext == "jpeg" ||
      ext == "gif" || ext == "webp") {
    return 4;
  }
  if (ext == "ttf" || ext == "otf") return 9;
  return BROTLI_MAX_QUALITY;
}

std::expected<std::string, std::string> compress(const PackInput& file) {
  std::string out(BrotliEncoderMaxCompressedSize(file.bytes.size()), '\0');
  // The encoder answers 0 when it cannot state a bound, so a buffer a little larger than the input
  // is used instead.
  if (out.empty()) out.resize(file.bytes.size() + 1024);
  // Goes in as the room available and comes back as the bytes written.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality_for(file.path), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             file.bytes.size(), reinterpret_cast<const std::uint8_t*>(file.bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::unexpected("cannot pack " + file.path);
  }
  out.resize(size);
  return out;
}

}  // namespace

std::expected<std::vector<PackInput>, std::string> read_dist_folder(const std::filesystem::path& dist) {
  std::vector<PackInput> files;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(dist, ec), end;
  if (ec) return std::unexpected("cannot read " + dist.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected("cannot read " + dist.string() + ": " + ec.message());
    // Does not follow links, so a symbolic link is refused below even when it leads to a regular
    // file.
    const auto status = it->symlink_status();
    if (std::filesystem::is_directory(status)) continue;
    if (!std::filesystem::is_regular_file(status)) {
      return std::unexpected("not a regular file: " + it->path().string());
    }
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the fail bit on `bytes`, not on `in`, so it passes and is packed with no
    // bytes.
    if (!in && !in.eof()) return std::unexpected("cannot read " + it->path().string());
    files.push_back(PackInput{
        .path = "/" + std::filesystem::relative(it->path(), dist).generic_string(),
        .bytes = std::move(bytes).str()});
  }
  // Folders are listed in no fixed order; sorting keeps the blob's order the same for the same
  // files.
  std::sort(files.begin(), files.end(),
            [](const PackInput& a, const PackInput& b) { return a.path < b.path; });
  return files;
}

std::expected<std::string, std::string> pack_assets(const std::vector<PackInput>& files) {
  std::vector<std::expected<std::string, std::string>> packed(files.size());
  std::atomic<std::size_t> next{0};
  // hardware_concurrency() may answer 0, so there is at least one worker, and at most 16.
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // Each index is handed out once, and a worker writes only to that slot of packed, so the
      // vector needs no lock.
      for (std::size_t i = next++; i < files.size(); i = next++) packed[i] = compress(files[i]);
    });
  }
  // packed may be read only after every worker has finished.
  for (auto& t : threads) t.join();

  // The header takes 12 bytes: the mark, the number 2 and the file count. Each directory entry
  // then takes 20 bytes plus its path, so "/a.js" needs 25.
  std::string blob = "MFAS";
  put_u32(blob, 2);
  put_u32(blob, static_cast<std::uint32_t>(files.size()));
  // The directory comes first, so that reading it at start-up touches only its own pages.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!packed[i]) return std::unexpected(packed[i].error());
    put_u32(blob, static_cast<std::uint32_t>(files[i].path.size()));
    put_u64(blob, packed[i]->size());
    put_u64(blob, files[i].bytes.size());
    blob += files[i].path;
  }
  // No offsets are stored: a file's data starts after the directory plus the packed sizes of the
  // files before it, so both loops must keep the same order.
  for (const auto& bytes : packed) blob += *bytes;
  return blob;
}

}  // namespace mf
