#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/dispatcher.h"

namespace mf {

class GtkShell;
struct ShellWindow;

using HostReply = std::function<void(Answer)>;

// Runs one host operation (apps/desktop/host_ops.md) for the calling window, on the main thread.
// `reply` is called exactly once, on the main thread, possibly later (the choosers).
void run_host_operation(GtkShell& shell, ShellWindow& window, const std::string& op,
                        const nlohmann::json& args, HostReply reply);

// The test seams: the answer on the next line of the file (null for an empty line or none);
// each seam counts its own lines.
nlohmann::json next_test_chooser_answer(const std::string& answers_file);
nlohmann::json next_test_print_answer(const std::string& answers_file);

// A seam keeps each request as a JSON line of `<answers file>.asked`.
void record_test_request(const std::string& answers_file, const nlohmann::json& request);

}  // namespace mf
