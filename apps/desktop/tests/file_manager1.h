// The part of the freedesktop file manager interface that revealing a file calls, for the
// stand-in file managers of the tests.
#pragma once

namespace mf {

inline constexpr const char* kFileManager1Introspection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

}  // namespace mf
