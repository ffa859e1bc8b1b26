#pragma once

// Handing files to the desktop through GIO alone (no display needed): opening a file with its
// default program and showing it in the file manager.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace mf {

// Launches the default program for the URI's type; GIO's text on failure.
std::expected<void, std::string> launch_default_for_uri(const std::string& uri);

// The file's URI handed to its type's default program (never run as a command).
std::expected<void, std::string> open_with_default_program(const std::string& path);

using UriLauncher = std::function<std::expected<void, std::string>(const std::string& uri)>;

// Asks the file manager on the session bus to show the file selected in its folder
// (org.freedesktop.FileManager1.ShowItems); when none answers, or it answers with an error, the
// folder is opened instead through `open_folder`. "Path doesn't have a parent: {}" for "/".
std::expected<void, std::string> reveal_in_file_manager(const std::string& path,
                                                        const UriLauncher& open_folder = launch_default_for_uri,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace mf
