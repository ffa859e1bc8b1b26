/*
 * Creates a uniquely named folder with mkdtemp, resolves fixture names below it through at(), and
 * removes the tree in the destructor. Set-up, write and read failures end the process through
 * die(), so a broken fixture stops the run at its cause.
 */
#include "core/platform/testing/temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mf {

namespace {

[[noreturn]] void die(std::string_view what, const std::string& path) {
  // A string_view need not end in a null character, hence the explicit length.
  std::fprintf(stderr, "TempDir: %.*s failed: %s\n", static_cast<int>(what.size()), what.data(), path.c_str());
  std::abort();
}

}  // namespace

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/mf-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so base holds the real name afterwards.
  if (!::mkdtemp(base.data())) die("mkdtemp", base);
  path_ = base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error code, a failed removal is ignored and throws no filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::at(std::string_view relative) const {
  if (relative.empty()) return path_;
  return path_ + "/" + std::string(relative);
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
  std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) die("write", at(relative));
}

std::string TempDir::read(std::string_view relative) const {
  std::ifstream in(at(relative), std::ios::binary);
  if (!in) die("read", at(relative));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempDir::mkdir(std::string_view relative) const {
  std::error_code ec;
  // Missing parents are created too, and a folder that already exists is no error.
  std::filesystem::create_directories(at(relative), ec);
  if (ec) die("mkdir", at(relative));
}

void TempDir::symlink(std::string_view target, std::string_view relative) const {
  if (::symlink(std::string(target).c_str(), at(relative).c_str()) != 0) die("symlink", at(relative));
}

bool TempDir::exists(std::string_view relative) const {
  std::error_code ec;
  return std::filesystem::symlink_status(at(relative), ec).type() != std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace mf
