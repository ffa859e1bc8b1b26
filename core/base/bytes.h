#pragma once

#include <string>

namespace mf {

// Binary-safe byte buffer; inputs take std::string_view.
using Bytes = std::string;

}  // namespace mf
