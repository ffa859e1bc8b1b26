#pragma once

// The vault's prevailing line ending: the fallback for new line breaks of a note that has none
// of its own.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/session/window_session.h"
#include "core/text/decode.h"

namespace mf {

// None for a text without "\n" (the cache is then neither read nor filled). Otherwise the cached
// value, computed on first use from the session's notes: each note with breaks votes for its own
// prevailing ending, ties going to the earliest voter in the scan's order.
std::optional<LineEnding> vault_line_ending(WindowSession& session, std::string_view text);

// The same computation without the session, for callers that work it out before they take the
// session (it reads every note of the vault): the byte to put into vault_eol.
std::uint8_t compute_vault_eol(const VaultStorage& storage, const std::optional<VaultPath>& file);

// Whether saving `text` over the session's document needs the vault's line ending and it is not
// known yet.
bool save_needs_vault_eol(const WindowSession& session, std::string_view text);

// The cached byte for a computed value: the ending's code, or 255 for none.
std::uint8_t vault_eol_byte(std::optional<LineEnding> ending);

}  // namespace mf
