#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/args.h"
#include "apps/desktop/worker_pool.h"

namespace mf {

struct App;

// One call from a page: the command's name, its arguments and the calling window's label.
struct Call {
  std::string name;
  CallArgs args;
  std::string window;
};

// The JSON result, or the failure text the page receives unchanged.
// Ordered, so that answers keep the key order their builders give them.
using Answer = std::expected<nlohmann::ordered_json, std::string>;
using Responder = std::function<void(Answer)>;

// What a command's body is given besides its arguments.
struct CommandContext {
  App& app;
  const Call& call;

  JsonArgs json_args() const { return JsonArgs(call.name, call.args); }
};

// Task: on the command threads. AtOnce: on the calling thread. IndexJob: work over the whole
// vault (the commands that run an index job), on the state's index runner, so that it never
// holds a command thread that a save needs.
enum class RunMode { Task, AtOnce, IndexJob };

struct CommandRow {
  std::string name;
  RunMode mode = RunMode::Task;
  std::function<Answer(CommandContext&)> run;
};

// The commands by exact name. Each subsystem adds its rows (apps/desktop/commands/).
class CommandTable {
 public:
  // A second row with the same name is a programming error: it throws.
  void add(CommandRow row);
  const CommandRow* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandRow, std::less<>> rows_;
};

// "Command {} not found".
std::string command_not_found_text(std::string_view name);

// Matches a call's name and runs the command: at once on the calling thread, as a task on the
// runner, or as an index job on the state's index runner. The answer reaches `respond` exactly
// once, on whatever thread the command finished.
class Dispatcher {
 public:
  Dispatcher(App& app, const CommandTable& table, TaskRunner& runner)
      : app_(app), table_(table), runner_(runner) {}

  // False when the name is not a command: the call is not answered and the transport answers
  // command_not_found_text itself.
  bool invoke_handler(Call call, Responder respond);

 private:
  App& app_;
  const CommandTable& table_;
  TaskRunner& runner_;
};

}  // namespace mf
