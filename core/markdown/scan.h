#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mf {

// Scanners over a note's text. They read nothing else, resolve nothing and never fail: text that
// does not form a link yields nothing. Fenced code blocks are skipped by all of them; code spans
// only by the wikilink scanner.

// One «[[...]]» found by scan_wikilinks: both views point into the scanned text. `inner` is the
// raw text between the brackets (not trimmed; "|" and "#" still in it), `line` the whole line
// it was found on, without its line break.
struct WikilinkOccurrence {
  std::string_view line;
  std::string_view inner;

  friend bool operator==(const WikilinkOccurrence&, const WikilinkOccurrence&) = default;
};

// One Markdown reference: an image «![alt](dest)», an embed «![[file]]» and, when asked for, a
// link «[text](dest)» or a plain «[[file]]».
struct MarkdownLinkRef {
  std::string target;      // the destination, or the embed's name before any "|", trimmed
  std::uint64_t line = 0;  // line number from 0, every line counted
  std::uint64_t start = 0;  // byte range of `target` in the whole text, end exclusive
  std::uint64_t end = 0;
  bool wikilink = false;  // written «[[...]]» or «![[...]]»
  bool angled = false;    // the destination was written between "<" and ">"

  friend bool operator==(const MarkdownLinkRef&, const MarkdownLinkRef&) = default;
};

struct ImageLinkRef {
  std::uint64_t line = 0;
  std::string target;

  friend bool operator==(const ImageLinkRef&, const ImageLinkRef&) = default;
};

std::vector<WikilinkOccurrence> scan_wikilinks(std::string_view text);
std::vector<std::string_view> wikilink_inners(std::string_view text);

std::vector<MarkdownLinkRef> scan_markdown_links(std::string_view text, bool images_only);
std::vector<MarkdownLinkRef> markdown_link_refs(std::string_view text);  // images_only false
std::vector<std::string> image_link_targets(std::string_view text);
std::vector<ImageLinkRef> image_link_refs(std::string_view text);

// Destinations of «[...](dest)» and «![...](dest)»: a looser scan than scan_markdown_links (any
// "[" earlier in the segment qualifies, and «<dest» without ">" yields «dest»).
std::vector<std::string> inline_link_targets(std::string_view text);

// The line and fence rules the scanners share, for code that walks a text the same way.

// A line of the text: `text` without its "\n" (and a "\r" right before it), `start` its byte
// offset in the whole text.
struct TextLine {
  std::string_view text;
  std::size_t start = 0;
};

// Steps through the lines of a text: a text ending in "\n" has no further empty line.
class LineCursor {
public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  bool next(TextLine& line);

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Tracks fenced code blocks line by line. A line whose text after leading white space begins
// with three backticks or three tildes is a fence line: it opens a block, or closes the open one
// when it has the same marker. Fence lines and lines inside a block are not scanned.
class FenceTracker {
public:
  // Feeds the next line; true when the line is to be scanned.
  bool scan_line(std::string_view line);
  bool in_block() const { return open_ != 0; }

private:
  char open_ = 0;  // '`' or '~' while a block is open
};

// Calls piece(offset, text) for each searched piece of a scanned line: the line is cut at every
// backtick and only the pieces numbered 0, 2, 4, ... are searched (runs are not paired by length).
template <class F>
void for_each_code_span_free_piece(std::string_view line, F&& piece) {
  std::size_t pos = 0;
  bool searched = true;
  while (true) {
    std::size_t tick = line.find('`', pos);
    std::size_t stop = tick == std::string_view::npos ? line.size() : tick;
    if (searched) {
      piece(pos, line.substr(pos, stop - pos));
    }
    if (tick == std::string_view::npos) {
      return;
    }
    searched = !searched;
    pos = tick + 1;
  }
}

}  // namespace mf
