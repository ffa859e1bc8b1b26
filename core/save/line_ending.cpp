/*
 * Finds a fallback line ending by letting the session's notes vote and keeps the answer in the
 * session as one byte. That byte is an ending's code, kVaultEolNone for a finished count without a
 * winner, or kVaultEolNotComputed. vault_line_ending fills it through compute_vault_eol on first
 * need and maps it back to an ending. save_needs_vault_eol lets a caller find out beforehand
 * whether that costly read lies ahead.
 */
#include "core/save/line_ending.h"

#include <algorithm>
#include <vector>

#include "core/session/listing.h"

namespace mf {

namespace {

constexpr std::size_t kBatch = 200;

std::optional<LineEnding> from_byte(std::uint8_t byte) {
  // Cr has the highest code, 2, so kVaultEolNone (255) comes out as none.
  if (byte <= static_cast<std::uint8_t>(LineEnding::Cr)) return static_cast<LineEnding>(byte);
  return std::nullopt;
}

}  // namespace

std::uint8_t vault_eol_byte(std::optional<LineEnding> ending) {
  return ending ? static_cast<std::uint8_t>(*ending) : kVaultEolNone;
}

std::uint8_t compute_vault_eol(const VaultStorage& storage, const std::optional<VaultPath>& file) {
  std::vector<VaultPath> paths;
  // A failed scan leaves no paths and so no votes; the result is kVaultEolNone, which is cached
  // like a real answer.
  if (auto scan = session_file_listing(storage, file)) paths = listing_paths(*scan);

  std::vector<LineEnding> votes;
  std::vector<std::optional<std::string>> batch;
  for (std::size_t start = 0; start < paths.size(); start += kBatch) {
    const std::size_t end = std::min(paths.size(), start + kBatch);
    // Drops the previous texts, so at most kBatch notes are held at once: 450 notes are read as
    // 200, 200 and 50.
    batch.clear();
    for (std::size_t i = start; i < end; ++i) {
      auto bytes = storage.read_vault_file(paths[i]);
      batch.push_back(bytes ? std::optional<std::string>(std::move(*bytes)) : std::nullopt);
    }
    for (auto& bytes : batch) {
      if (!bytes) continue;
      DecodedText decoded = decode_text(*bytes);
      // Votes are added in listing order, which settles ties. Notes that are unreadable, not
      // editable or without breaks add none.
      if (const auto* editable = decoded.editable(); editable && editable->majority)
        votes.push_back(*editable->majority);
    }
  }
  return vault_eol_byte(majority_line_ending(votes));
}

std::optional<LineEnding> vault_line_ending(WindowSession& session, std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return std::nullopt;
  if (session.vault_eol == kVaultEolNotComputed) session.vault_eol = compute_vault_eol(session.storage, session.file);
  return from_byte(session.vault_eol);
}

bool save_needs_vault_eol(const WindowSession& session, std::string_view text) {
  if (session.vault_eol != kVaultEolNotComputed || text.find('\n') == std::string_view::npos) return false;
  if (!session.document || session.pending_conflict) return false;
  const auto* editable = session.document->content.editable();
  return editable && !editable->majority;
}

}  // namespace mf
