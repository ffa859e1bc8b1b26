#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mf {

// A file of the page's build output: its path from the origin's root ("/index.html") and bytes.
struct PackInput {
  std::string path;
  std::string bytes;
};

// The files below `dist`, sorted by path; symbolic links and other non-regular files are refused.
std::expected<std::vector<PackInput>, std::string> read_dist_folder(const std::filesystem::path& dist);

// Brotli-packs every file into one blob in the layout AssetTable::from_blob reads.
std::expected<std::string, std::string> pack_assets(const std::vector<PackInput>& files);

}  // namespace mf
