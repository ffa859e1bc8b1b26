/*
 * Maps command names to rows and runs a call either at once on the caller's thread or as a task on
 * a runner. Both ways go through run_row, which turns exceptions into failure answers, so the
 * responder gets an answer either way. An unknown name returns false and the responder is not
 * called.
 */
#include "apps/desktop/dispatcher.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "apps/desktop/app.h"

namespace mf {

namespace {

// No exception crosses the command boundary: an unexpected failure becomes the answer's text.
Answer run_row(const CommandRow& row, App& app, const Call& call) {
  try {
    CommandContext context{app, call};
    return row.run(context);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("command {} failed inside: {}", call.name, e.what()));
  } catch (...) {
    return std::unexpected(fmt::format("command {} failed inside", call.name));
  }
}

}  // namespace

void CommandTable::add(CommandRow row) {
  std::string name = row.name;
  // The name is copied beforehand because row may already be moved from when the message is built.
  if (!rows_.emplace(name, std::move(row)).second) {
    throw std::logic_error("command registered twice: " + name);
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, row] : rows_) out.push_back(name);
  return out;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool Dispatcher::invoke_handler(Call call, Responder respond) {
  const CommandRow* row = table_.find(call.name);
  if (row == nullptr) return false;
  if (row->mode == RunMode::AtOnce) {
    respond(run_row(*row, app_, call));
    return true;
  }
  // Index jobs fall back to the general runner while the app has no state.
  TaskRunner& runner = row->mode == RunMode::IndexJob && app_.state ? app_.state->index_runner() : runner_;
  auto shared = std::make_shared<Call>(std::move(call));
  // The task keeps a pointer into the table and a reference to the app, so both must outlive it.
  runner.spawn([row, &app = app_, shared, respond = std::move(respond)] {
    respond(run_row(*row, app, *shared));
  });
  return true;
}

}  // namespace mf
