#include "core/attachments/unlinked.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/attachments/text_parts.h"
#include "core/base/name_key.h"
#include "core/links/link_rewrite.h"
#include "core/markdown/scan.h"
#include "core/markdown/wikilink.h"
#include "core/session/session.h"
#include "core/text/decode.h"
#include "core/vault/kinds.h"
#include "core/vault/name.h"
#include "core/workspace/attach.h"
#include "core/workspace/scan.h"

namespace mf {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text lower-cased with the full mapping (ASCII and caseless scripts without ICU).
std::string lowered(std::string text) {
  if (auto key = lowercase_sort_key(text)) return std::move(*key);
  return text;
}

// What one note gives the scan.
struct NoteFindings {
  std::vector<VaultPath> linked;          // files its links resolved to, as the step spelled them
  std::vector<std::size_t> mentioned;     // indices of the candidate files its text names
  std::optional<StorageError> failure;    // a read failure other than a vanished note
};

class NoteScanner {
 public:
  NoteScanner(const SessionHandle& handle, const VaultScan& listing, const MentionIndex& mentions)
      : handle_(handle), mentions_(mentions) {
    std::vector<VaultPath> files = listing.images;
    files.insert(files.end(), listing.attachments.begin(), listing.attachments.end());
    all_files_ = group_paths_by_name_key(files);
    attachment_files_ = group_paths_by_name_key(listing.attachments);
    listed_.reserve(listing.notes.size() + files.size());
    for (const ScannedNote& note : listing.notes) listed_.insert(note.path);
    listed_.insert(files.begin(), files.end());
  }

  NoteFindings scan(const VaultPath& note) const {
    NoteFindings found;
    auto bytes = handle_.storage.read_vault_file(note);
    if (!bytes) {
      if (bytes.error().kind != StorageError::Kind::NotFound) found.failure = std::move(bytes.error());
      return found;
    }
    // A note that is not editable text (UTF-16 among them) still counts through its decoded text.
    DecodedText decoded = decode_text(*bytes);
    bytes->clear();
    const std::string& text = decoded.text();
    for (const MarkdownLinkRef& ref : scan_markdown_links(text, false)) {
      if (auto file = resolve(note, ref)) found.linked.push_back(std::move(*file));
    }
    found.mentioned = mentions_.mentioned(lowered(text));
    return found;
  }

 private:
  // A file the listing would hold is there exactly when it is listed (the listing was taken for
  // this scan); only other paths are asked of the disk.
  bool exists(const VaultPath& path) const {
    if (listed_.contains(path)) return true;
    const std::string_view name = last_path_component(path.str());
    const bool listable = !has_hidden_component(path.str()) && (has_md_extension(name) || is_attachment_path(name));
    return !listable && handle_.storage.vault_file_exists(path);
  }

  std::optional<VaultPath> first_existing(const VaultPath& note, std::string_view target) const {
    for (const VaultPath& candidate : link_target_candidates(note, target, handle_.attachment_folder)) {
      if (exists(candidate)) return candidate;
    }
    return std::nullopt;
  }

  std::optional<VaultPath> resolve(const VaultPath& note, const MarkdownLinkRef& ref) const {
    const std::string written = ref.wikilink ? parse_wikilink(ref.target).target : ref.target;
    const std::string decoded = percent_decode_path(trim_white_space(written));
    // Every step ends at a file named like the path part (as written or decoded) or like the
    // decoded second form: when none of these is an image or attachment name, nothing the
    // reference could reach is one (links to notes, the most of them, stop here).
    const std::string_view path = link_path_part(ref.target);
    const bool second_form = is_attachment_name(last_path_component(decoded));
    if (!second_form && !is_attachment_path(last_path_component(path)) &&
        !is_attachment_path(last_path_component(percent_decode_path(path)))) {
      return std::nullopt;
    }
    if (auto file = first_existing(note, ref.target)) return file;
    if (auto file = find_attachment_by_name(note, ref.target, all_files_)) return file;
    if (!second_form) return std::nullopt;
    if (auto file = first_existing(note, decoded)) return file;
    return find_attachment_by_name(note, decoded, attachment_files_);
  }

  const SessionHandle& handle_;
  const MentionIndex& mentions_;
  NameKeyGroups all_files_;         // images, then other attachments
  NameKeyGroups attachment_files_;  // other attachments only
  std::unordered_set<VaultPath> listed_;
};

// Scans the notes on a few threads; each note's findings land in its own slot, so that "first in
// listing order" and the first failure are those of a scan in order.
std::vector<NoteFindings> scan_notes(const NoteScanner& scanner, const std::vector<ScannedNote>& notes) {
  std::vector<NoteFindings> findings(notes.size());
  const std::size_t threads = std::min<std::size_t>({8, std::max(1u, std::thread::hardware_concurrency()),
                                                     (notes.size() + 63) / 64});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < notes.size();) findings[i] = scanner.scan(notes[i].path);
  };
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  return findings;
}

}  // namespace

nlohmann::ordered_json unlinked_attachment_json(const UnlinkedAttachment& entry) {
  return nlohmann::ordered_json{
      {"path", entry.path.str()},
      {"mentioned_in", entry.mentioned_in ? nlohmann::ordered_json(entry.mentioned_in->str()) : nullptr}};
}

nlohmann::ordered_json unlinked_attachments_json(std::span<const UnlinkedAttachment> entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const UnlinkedAttachment& entry : entries) out.push_back(unlinked_attachment_json(entry));
  return out;
}

std::set<std::string> collect_name_extensions(std::span<const std::string> needles) {
  std::set<std::string> out;
  for (const std::string& needle : needles) {
    if (const std::size_t dot = needle.rfind('.'); dot != std::string::npos) out.insert(needle.substr(dot));
  }
  return out;
}

MentionIndex::MentionIndex(std::span<const VaultPath> paths) {
  std::vector<std::pair<std::string, std::size_t>> pairs;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string name = full_lowercase(last_path_component(paths[i].str()));
    if (name.find(' ') != std::string::npos) pairs.emplace_back(encode_spaces(name), i);
    pairs.emplace_back(std::move(name), i);
  }
  needles_.reserve(pairs.size());
  for (auto& [needle, path] : pairs) needles_.push_back(needle);
  const std::set<std::string> extensions = collect_name_extensions(needles_);
  extensions_.assign(extensions.begin(), extensions.end());
  for (std::size_t n = 0; n < needles_.size(); ++n) paths_of_[needles_[n]].push_back(pairs[n].second);
  for (const auto& [needle, _] : paths_of_) lengths_.push_back(needle.size());
  std::sort(lengths_.begin(), lengths_.end());
  lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
}

std::vector<std::size_t> MentionIndex::mentioned(std::string_view text) const {
  std::vector<std::size_t> out;
  if (extensions_.empty()) return out;
  // Every extension begins with its only ".": the dots of the text are where they can end.
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
    for (const std::string& extension : extensions_) {
      if (text.compare(dot, extension.size(), extension) != 0) continue;
      const std::size_t end = dot + extension.size();
      for (std::size_t length : lengths_) {
        if (length > end) break;
        const std::size_t start = end - length;
        if (start < text.size() && is_continuation(text[start])) continue;
        auto found = paths_of_.find(text.substr(start, length));
        if (found != paths_of_.end()) out.insert(out.end(), found->second.begin(), found->second.end());
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::unordered_map<VaultPath, VaultPath> index_attachment_mentions(
    std::span<const VaultPath> unlinked, std::span<const std::pair<VaultPath, std::string>> lowered_notes) {
  const MentionIndex index(unlinked);
  std::unordered_map<VaultPath, VaultPath> out;
  for (const auto& [note, text] : lowered_notes) {
    for (std::size_t i : index.mentioned(text)) out.try_emplace(unlinked[i], note);
  }
  return out;
}

bool is_unlinked_candidate(const std::unordered_set<std::string>& linked_keys, const VaultPath& path) {
  auto name = vault_path_file_name(path);
  return name && is_attachment_path(*name) && !has_hidden_component(path.str()) &&
         !linked_keys.contains(name_key_of(path.str()));
}

WorkspaceResult<std::vector<UnlinkedAttachment>> scan_unlinked_attachments(const SessionHandle& handle) {
  if (handle.file) return std::unexpected(WorkspaceError::outside_vault());
  auto listing = session_file_listing(handle);
  if (!listing) return std::unexpected(WorkspaceError::from_storage(std::move(listing.error())));

  // Every image and attachment the answer could name, for the mention search in the same pass.
  std::vector<VaultPath> files;
  for (const auto* list : {&listing->images, &listing->attachments}) {
    for (const VaultPath& path : *list) {
      auto name = vault_path_file_name(path);
      if (name && is_attachment_path(*name) && !has_hidden_component(path.str())) files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end(), [](const VaultPath& a, const VaultPath& b) { return a.str() < b.str(); });
  files.erase(std::unique(files.begin(), files.end()), files.end());

  const MentionIndex mentions(files);
  const NoteScanner scanner(handle, *listing, mentions);
  std::vector<NoteFindings> findings = scan_notes(scanner, listing->notes);

  std::unordered_set<VaultPath> linked;
  std::vector<std::optional<std::size_t>> first_note(files.size());
  for (std::size_t n = 0; n < findings.size(); ++n) {
    NoteFindings& found = findings[n];
    if (found.failure) return std::unexpected(map_storage_error(*found.failure, listing->notes[n].path.str()));
    for (VaultPath& file : found.linked) linked.insert(std::move(file));
    for (std::size_t f : found.mentioned) {
      if (!first_note[f]) first_note[f] = n;
    }
  }
  std::unordered_set<std::string> linked_keys;
  for (const VaultPath& path : linked) linked_keys.insert(name_key_of(path.str()));

  std::vector<UnlinkedAttachment> out;
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!is_unlinked_candidate(linked_keys, files[f])) continue;
    UnlinkedAttachment entry{files[f], std::nullopt};
    if (first_note[f]) entry.mentioned_in = listing->notes[*first_note[f]].path;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace mf
