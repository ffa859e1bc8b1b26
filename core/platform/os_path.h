#pragma once

// Text operations on OS paths ("/"-separated, as the system takes them).

#include <string>
#include <string_view>

#include "core/platform/fs.h"

namespace mf {

// The folder an OS path is in: "/" for "/" and for an entry right below it, "." for a bare name.
std::string os_parent(std::string_view path);

enum class DotDot {
  Keep,     // ".." stays: a link may make it mean something other than the textual parent
  Resolve,  // ".." takes back the component before it (nothing above the root)
};

// The path (not empty) made absolute against the current folder by its text alone: empty and "."
// components dropped, no repeated or trailing "/", ".." as `dot_dot` says. Fails only when the
// current folder cannot be read.
FsResult<std::string> absolute_os_path(Fs& fs, std::string_view path, DotDot dot_dot);

}  // namespace mf
