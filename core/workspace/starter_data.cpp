/*
 * Unpacks the embedded starter sets into lists of paths and contents. The blob starts with a text
 * index that an empty line ends, and the file bytes follow. parse reads the whole index first,
 * then turns offsets and sizes into views into the blob, so no file bytes are copied. The result
 * is built on first use and shared by later calls.
 */
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/incbin.h"
#include "core/workspace/starter.h"

// The packed starter sets (starter/pack.cmake).
MF_INCBIN(mf_starter_blob, MF_STARTER_BLOB);

namespace mf {

namespace {

struct StarterSets {
  std::vector<StarterEntry> fresh;
  std::vector<StarterEntry> tour;
};

bool take_line(std::string_view& text, std::string_view& line) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// Takes one number and the space after it: "12 5 a b.md" gives 12, then 5, and leaves "a b.md", so
// paths may contain spaces.
bool take_number(std::string_view& line, std::size_t& value) {
  std::size_t space = line.find(' ');
  std::string_view digits = line.substr(0, space);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || space == std::string_view::npos) return false;
  line.remove_prefix(space + 1);
  return true;
}

// Both sets, or two empty lists when the blob is not what the packer writes.
StarterSets parse(std::string_view blob) {
  std::string_view line;
  if (!take_line(blob, line) || line != "mirefolio-starter 1") return {};
  struct Pending {
    std::size_t offset, size;
    std::string_view path;
  };
  std::vector<Pending> fresh, tour;
  std::vector<Pending>* current = nullptr;
  std::size_t left = 0;
  while (true) {
    if (!take_line(blob, line)) return {};
    if (line.empty()) break;
    // left counts the entries the current set still owes; a "set" line is expected only at zero.
    if (left == 0) {
      std::size_t count = 0;
      std::string_view rest;
      if (line.starts_with("set fresh ")) {
        current = &fresh;
        rest = line.substr(10);
      } else if (line.starts_with("set tour ")) {
        current = &tour;
        rest = line.substr(9);
      } else {
        return {};
      }
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
      if (ec != std::errc() || end != rest.data() + rest.size() || count == 0) return {};
      left = count;
      continue;
    }
    Pending entry{};
    if (!take_number(line, entry.offset) || !take_number(line, entry.size) || line.empty()) return {};
    entry.path = line;
    // current is not null here, because left becomes nonzero only after a "set" line has chosen a
    // list.
    current->push_back(entry);
    --left;
  }
  if (left != 0) return {};
  StarterSets sets;
  for (auto [from, to] : {std::pair{&fresh, &sets.fresh}, std::pair{&tour, &sets.tour}}) {
    for (const Pending& p : *from) {
      // Offsets count from just after the empty line. Subtracting avoids overflow: with 100 bytes,
      // offset 90 and size 20, 20 > 10 is refused.
      if (p.offset > blob.size() || p.size > blob.size() - p.offset) return {};
      to->push_back({p.path, blob.substr(p.offset, p.size)});
    }
  }
  if (sets.fresh.empty() || sets.tour.empty()) return {};
  return sets;
}

const StarterSets& starter_sets() {
  // Initialised once, even with several threads, and kept until exit, so returned spans stay
  // valid.
  static const StarterSets sets = parse(MF_INCBIN_BYTES(mf_starter_blob));
  return sets;
}

}  // namespace

std::span<const StarterEntry> starter_entries(StarterKind kind) {
  const StarterSets& sets = starter_sets();
  return kind == StarterKind::Fresh ? sets.fresh : sets.tour;
}

}  // namespace mf
