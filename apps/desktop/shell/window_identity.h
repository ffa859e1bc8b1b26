#pragma once

namespace mf {

// The name window managers know the program's windows by (both parts of WM_CLASS); the desktop
// entry's StartupWMClass says the same, so docks group the windows under the entry.
inline constexpr const char* kWindowClass = "mirefolio";

// Before the display is opened: the program's name, whatever the executable is called.
void name_program();

// After the display is opened: the window class, and the program's icon for all its windows and
// dialogs.
void set_window_identity();

}  // namespace mf
