#pragma once

#include <string>
#include <string_view>

namespace mf {

// Standard Base64 (RFC 4648: "A"-"Z", "a"-"z", "0"-"9", "+", "/", "=" padding), one line.
std::string base64_encode(std::string_view bytes);

}  // namespace mf
