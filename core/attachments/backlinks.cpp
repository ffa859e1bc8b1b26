/*
 * Finds the notes that link to one attachment in two stages. A full-text search for the file name
 * gives candidate notes; each candidate is then read from storage, its references are collected
 * and resolved to vault paths, and those that land on the attachment are counted. The index is
 * shared state: the two functions that take no listing search it as it stands, so it must be
 * refreshed first. The name groups used for resolving are built separately from a listing and
 * reach the code through the context.
 */
#include "core/attachments/backlinks.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "core/attachments/text_parts.h"
#include "core/base/name_key.h"
#include "core/index/search.h"
#include "core/links/link_rewrite.h"
#include "core/markdown/scan.h"
#include "core/text/decode.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"

namespace mf {

namespace {

struct Reference {
  std::size_t line = 0;
  std::string target;
};

// The references of a note in line order: its image references (outside fenced blocks), then
// line by line the Markdown links and wikilinks that name a non-image attachment. An image-form
// reference to such a file ("![](x.pdf)", "![[x.pdf]]") is found by both; it is taken once.
std::vector<Reference> references_of(std::string_view text, std::span<const std::string_view> lines) {
  std::vector<Reference> refs;
  // Counts rather than flags, because one line can repeat a target. For "[r](a.pdf) ![](a.pdf)"
  // the image pass stores 1 for a.pdf and the line pass meets it twice: the first meeting uses up
  // the 1, the second is added, giving two references in all.
  std::map<std::pair<std::size_t, std::string>, int> image_forms;  // (line, path part) of image refs
  for (ImageLinkRef& ref : image_link_refs(text)) {
    // The key must be built before the next statement moves the target away.
    image_forms[{static_cast<std::size_t>(ref.line), std::string(link_path_part(ref.target))}]++;
    refs.push_back({static_cast<std::size_t>(ref.line), std::move(ref.target)});
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    auto take = [&](std::string target) {
      // An image name stops here, so a plain link to an image adds nothing; images count through
      // the first pass alone.
      if (!is_attachment_name(last_path_component(target))) return;
      auto seen = image_forms.find({n, std::string(link_path_part(target))});
      if (seen != image_forms.end() && seen->second > 0) {
        --seen->second;  // the image reference already taken
        return;
      }
      refs.push_back({n, std::move(target)});
    };
    for (std::string& target : inline_link_targets(lines[n])) take(std::move(target));
    for (std::string_view inner : wikilink_inners(lines[n])) take(parse_wikilink(inner).target);
  }
  std::stable_sort(refs.begin(), refs.end(), [](const Reference& a, const Reference& b) { return a.line < b.line; });
  return refs;
}

// The first candidate that exists settles the target, even when it is another file than the
// attachment. The lookup by bare name runs only when no candidate exists.
bool reaches(const Reference& ref, const VaultPath& note, const VaultPath& attachment,
             const AttachmentLinkContext& context) {
  std::optional<VaultPath> found;
  for (const VaultPath& candidate : link_target_candidates(note, ref.target, context.attachment_folder)) {
    if (context.storage.vault_file_exists(candidate)) {
      found = candidate;
      break;
    }
  }
  if (!found) found = find_attachment_by_name(note, ref.target, context.names);
  return found && eq_nfc(found->str(), attachment.str());
}

}  // namespace

NameKeyGroups attachment_name_groups(const VaultScan& listing) {
  std::vector<VaultPath> files = listing.images;
  files.insert(files.end(), listing.attachments.begin(), listing.attachments.end());
  return group_paths_by_name_key(files);
}

std::vector<VaultPath> notes_mentioning_attachment(IndexState& index, const VaultStorage& storage,
                                                   const VaultScan& listing, const VaultPath& attachment) {
  if (!vault_path_file_name(attachment)) return {};
  refresh_index(index, storage, listing);
  return notes_mentioning_attachment_in_refreshed(index, attachment);
}

std::vector<VaultPath> notes_mentioning_attachment_in_refreshed(IndexState& index, const VaultPath& attachment) {
  const auto name = vault_path_file_name(attachment);
  if (!name) return {};
  std::vector<std::string> forms = {nfc_key(*name)};
  // "my scan.png" is also searched as "my%20scan.png", while "x.pdf" encodes to itself and is
  // searched once.
  if (std::string encoded = encode_spaces(forms.front()); encoded != forms.front()) forms.push_back(std::move(encoded));
  std::vector<VaultPath> out;
  for (const std::string& form : forms) {
    const std::string terms[] = {form};
    for (const SearchHit& hit : search_refreshed_index(index, terms, kNoSearchLimit)) {
      // A note holding both forms is hit by both searches, so a path already collected is skipped.
      if (auto path = parse_vault_path(hit.path); path && std::find(out.begin(), out.end(), *path) == out.end())
        out.push_back(std::move(*path));
    }
  }
  std::sort(out.begin(), out.end(), [](const VaultPath& a, const VaultPath& b) { return a.str() < b.str(); });
  return out;
}

std::vector<Backlink> attachment_backlinks_core(IndexState& index, const VaultStorage& storage,
                                                const VaultPath& attachment, const AttachmentLinkContext& context) {
  const auto name = vault_path_file_name(attachment);
  if (!name) return {};
  std::vector<Backlink> out;
  for (const VaultPath& note : notes_mentioning_attachment_in_refreshed(index, attachment)) {
    auto bytes = storage.read_vault_file(note);
    if (!bytes) continue;
    const DecodedText decoded = decode_text(*bytes);
    if (!decoded.editable()) continue;
    // The lines are views into this text, so the decoded note must outlive them.
    const std::string& text = decoded.text();
    std::vector<std::string_view> lines = cut_lines(text);
    if (!text.empty() && text.back() == '\n') lines.pop_back();  // a final break opens no line

    Backlink backlink{note.str(), 0, {}};
    for (const Reference& ref : references_of(text, lines)) {
      if (!reaches(ref, note, attachment, context)) continue;
      ++backlink.links;
      if (ref.line >= lines.size()) continue;
      std::string excerpt = link_line_excerpt(trim_white_space(lines[ref.line]), *name, kExcerptChars);
      // Two references on one line give equal excerpts, kept once although both are counted:
      // "[[x.pdf]] and [[n/x.pdf]]" can add 2 links and 1 excerpt.
      if (backlink.lines.empty() || backlink.lines.back() != excerpt) backlink.lines.push_back(std::move(excerpt));
    }
    // A candidate that holds the name only in its title or in plain words ends with 0 links and is
    // dropped.
    if (backlink.links > 0) out.push_back(std::move(backlink));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return out;
}

}  // namespace mf
