// Build tool: packs the page's build output into the blob that the program embeds.
//   mf_pack_assets <dist folder> <blob>      (a missing folder gives an empty blob)
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "apps/desktop/tools/asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <dist folder> <blob>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dist = argv[1];
  const std::filesystem::path out = argv[2];
  std::string blob;
  if (std::filesystem::exists(dist)) {
    auto files = mf::read_dist_folder(dist);
    if (!files) {
      std::fprintf(stderr, "mf_pack_assets: %s\n", files.error().c_str());
      return 1;
    }
    auto packed = mf::pack_assets(*files);
    if (!packed) {
      std::fprintf(stderr, "mf_pack_assets: %s\n", packed.error().c_str());
      return 1;
    }
    blob = std::move(*packed);
  }
  const std::filesystem::path temp = out.string() + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "mf_pack_assets: cannot write %s\n", temp.c_str());
      return 1;
    }
  }
  std::filesystem::rename(temp, out);
  return 0;
}
