/*
 * Finds wikilinks, inline links and images in Markdown text, one line at a time. LineCursor cuts
 * the text into lines, FenceTracker rules out those of fenced blocks, and for_each_scanned_line
 * joins the two and numbers the lines for the scanners. scan_markdown_links serves the image and
 * link lists, while scan_wikilinks and inline_link_targets have matching rules of their own. Of
 * these, only scan_wikilinks leaves out code spans.
 */
#include "core/markdown/scan.h"

#include "core/markdown/white_space.h"
#include "core/vault/name.h"

namespace mf {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Repeated forward searches for one needle from positions that never decrease: an earlier answer
// still holds while it lies at or after the new position, so a line full of unmatched openers
// is searched once instead of once per opener.
class ForwardFind {
public:
  ForwardFind(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}

  std::size_t from(std::size_t pos) {
    // A cached npos also holds for later positions. A match at 20 answers for positions up to 20;
    // position 21 searches again.
    if (!cached_ || pos < from_ || (found_ != npos && found_ < pos)) {
      from_ = pos;
      found_ = hay_.find(needle_, pos);
      cached_ = true;
    }
    return found_;
  }

private:
  std::string_view hay_;
  std::string_view needle_;
  std::size_t from_ = 0;
  std::size_t found_ = npos;
  bool cached_ = false;
};

// Calls scan(line, number) for each line outside fenced blocks.
template <class F>
void for_each_scanned_line(std::string_view text, F&& scan) {
  LineCursor cursor(text);
  FenceTracker fences;
  TextLine line;
  std::uint64_t number = 0;
  while (cursor.next(line)) {
    if (fences.scan_line(line.text)) {
      scan(line, number);
    }
    // Fenced lines count too, so the number stays the line's zero-based place in the whole text.
    ++number;
  }
}

// Walks the line from opener to opener. A complete link moves p past its end; an incomplete one
// moves p by the bracket alone, so that a later bracket gets its try. In "[a](b)", k is 2 and r is
// 5, the target is the byte at 4, and p goes on at 6.
void scan_line_references(const TextLine& line, std::uint64_t number, bool images_only,
                          std::vector<MarkdownLinkRef>& out) {
  std::string_view s = line.text;
  const std::size_t n = s.size();
  ForwardFind wiki_close(s, "]]");
  ForwardFind dest_open(s, "](");
  ForwardFind dest_close(s, ")");
  auto report = [&](std::string_view target, bool wikilink, bool angled) {
    // The offset comes from pointer distance, so target must be a view into this line, not a copy.
    std::uint64_t start = line.start + static_cast<std::size_t>(target.data() - s.data());
    out.push_back(MarkdownLinkRef{std::string(target), number, start, start + target.size(),
                                  wikilink, angled});
  };

  std::size_t p = 0;
  while (p + 1 < n) {
    std::size_t open;
    if (s[p] == '!' && s[p + 1] == '[') {
      open = p + 1;
    } else if (!images_only && s[p] == '[') {
      open = p;
    } else {
      ++p;
      continue;
    }
    const std::size_t q = open + 1;
    if (q >= n) {
      return;
    }
    if (s[q] == '[') {
      std::size_t close = wiki_close.from(q + 1);
      // The second bracket may still open an ordinary link: "[[a](b)" reports "b".
      if (close == npos) {
        p = q;
        continue;
      }
      std::string_view inner = s.substr(q + 1, close - q - 1);
      // Drops the label, "note|label" giving "note"; without a "|" the whole inner text stays.
      inner = trim_white_space(inner.substr(0, inner.find('|')));
      if (!inner.empty()) {
        report(inner, true, false);
      }
      p = close + 2;
      continue;
    }
    // Brackets are not paired: the next "](" counts, wherever it is. "[a] [b](c)" therefore
    // reports "c" once, from the first bracket.
    std::size_t k = dest_open.from(q);
    if (k == npos) {
      p = q;
      continue;
    }
    std::size_t r = dest_close.from(k + 2);
    if (r == npos) {
      p = q;
      continue;
    }
    std::string_view t = trim_white_space(s.substr(k + 2, r - k - 2));
    // Angle brackets let a target contain spaces: "<a b.md>" gives "a b.md". Without the ">" the
    // text is handled as a plain target, cut at the first white space, which also removes a title.
    std::size_t gt = t.starts_with('<') ? t.find('>') : npos;
    if (gt != npos) {
      std::string_view target = t.substr(1, gt - 1);
      if (!target.empty()) {
        report(target, false, true);
      }
    } else if (!t.empty()) {
      report(t.substr(0, find_white_space(t)), false, false);
    }
    p = r + 1;
  }
}

}  // namespace

// Only the end of a line is trimmed, so start stays a true offset into the text: "a\r\nb" gives
// "a" at 0 and "b" at 3. A final newline adds no empty line after it.
bool LineCursor::next(TextLine& line) {
  if (pos_ >= text_.size()) {
    return false;
  }
  std::size_t nl = text_.find('\n', pos_);
  std::string_view body;
  if (nl == npos) {
    body = text_.substr(pos_);
    line = {body, pos_};
    pos_ = text_.size();
    return true;
  }
  body = text_.substr(pos_, nl - pos_);
  if (body.ends_with('\r')) {
    body.remove_suffix(1);
  }
  line = {body, pos_};
  pos_ = nl + 1;
  return true;
}

// Must see every line in order, since open_ carries over from one to the next. Marker lines are
// themselves not scanned, and "~~~" inside a "```" block does not close it. An unclosed fence runs
// to the end of the text.
bool FenceTracker::scan_line(std::string_view line) {
  std::string_view rest = trim_start_white_space(line);
  char marker = 0;
  if (rest.starts_with("```")) {
    marker = '`';
  } else if (rest.starts_with("~~~")) {
    marker = '~';
  }
  if (marker != 0) {
    if (open_ == 0) {
      open_ = marker;
    } else if (open_ == marker) {
      open_ = 0;
    }
    return false;
  }
  return open_ == 0;
}

std::vector<WikilinkOccurrence> scan_wikilinks(std::string_view text) {
  std::vector<WikilinkOccurrence> out;
  for_each_scanned_line(text, [&](const TextLine& line, std::uint64_t) {
    // Spares lines without an opener the split into code spans.
    if (line.text.find("[[") == npos) {
      return;
    }
    for_each_code_span_free_piece(line.text, [&](std::size_t, std::string_view piece) {
      std::size_t pos = 0;
      while (true) {
        std::size_t open = piece.find("[[", pos);
        if (open == npos) {
          return;
        }
        std::size_t close = piece.find("]]", open + 2);
        // With no "]]" after this opener there is none after a later one either, so the piece is
        // finished.
        if (close == npos) {
          return;
        }
        std::string_view inner = piece.substr(open + 2, close - open - 2);
        // An inner text with a "[" is dropped whole: "[[a [[b]]" yields nothing, and the search
        // goes on after the "]]".
        if (!inner.empty() && inner.find('[') == npos) {
          out.push_back({line.text, inner});
        }
        pos = close + 2;
      }
    });
  });
  return out;
}

// The views point into text, which must outlive the result.
std::vector<std::string_view> wikilink_inners(std::string_view text) {
  std::vector<WikilinkOccurrence> found = scan_wikilinks(text);
  std::vector<std::string_view> out;
  out.reserve(found.size());
  for (const WikilinkOccurrence& occurrence : found) {
    out.push_back(occurrence.inner);
  }
  return out;
}

std::vector<MarkdownLinkRef> scan_markdown_links(std::string_view text, bool images_only) {
  std::vector<MarkdownLinkRef> out;
  for_each_scanned_line(text, [&](const TextLine& line, std::uint64_t number) {
    if (line.text.find('[') != npos) {
      scan_line_references(line, number, images_only, out);
    }
  });
  return out;
}

std::vector<MarkdownLinkRef> markdown_link_refs(std::string_view text) {
  return scan_markdown_links(text, false);
}

std::vector<std::string> image_link_targets(std::string_view text) {
  std::vector<MarkdownLinkRef> refs = scan_markdown_links(text, true);
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (MarkdownLinkRef& ref : refs) {
    out.push_back(std::move(ref.target));
  }
  return out;
}

std::vector<ImageLinkRef> image_link_refs(std::string_view text) {
  std::vector<MarkdownLinkRef> refs = scan_markdown_links(text, true);
  std::vector<ImageLinkRef> out;
  out.reserve(refs.size());
  for (MarkdownLinkRef& ref : refs) {
    out.push_back({ref.line, std::move(ref.target)});
  }
  return out;
}

// Works from each "](" backwards: the stretch since the last ")" must contain a "[". In "a](b)
// [c](d)" the first stretch is "a", so only "d" is reported. Images are included, as a "!" is not
// looked at.
std::vector<std::string> inline_link_targets(std::string_view text) {
  std::vector<std::string> out;
  for_each_scanned_line(text, [&](const TextLine& line, std::uint64_t) {
    std::string_view s = line.text;
    std::size_t segment = 0;
    while (true) {
      std::size_t k = s.find("](", segment);
      if (k == npos) {
        return;
      }
      std::size_t r = s.find(')', k + 2);
      if (r == npos) {
        return;
      }
      if (s.substr(segment, k - segment).find('[') != npos) {
        std::string_view t = trim_white_space(s.substr(k + 2, r - k - 2));
        std::string_view target;
        if (t.starts_with('<')) {
          std::size_t gt = t.find('>');
          // Without a ">" everything after the "<" is the target, spaces included, unlike in
          // scan_line_references.
          target = gt == npos ? t.substr(1) : t.substr(1, gt - 1);
        } else {
          target = t.substr(0, find_white_space(t));
        }
        if (!target.empty()) {
          out.emplace_back(target);
        }
      }
      segment = r + 1;
    }
  });
  return out;
}

}  // namespace mf
