/*
 * Opens, lists and closes the vault of the main window, and reads and saves its settings.
 * open_vault builds the session, the folder watch and the index, puts them into the app state and
 * leaves the first index refresh to a thread; close_vault takes them out again. Other commands
 * reach the session through with_window_session, which holds the registry lock, so walks over the
 * folder are kept outside it. The index is shared by the app state and the refresh, and its
 * database is loaded on first use rather than while opening.
 */
#include "apps/desktop/commands/vault_commands.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/index_jobs.h"
#include "apps/desktop/memory.h"
#include "core/base/utf8.h"
#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/log/log.h"
#include "core/platform/fs.h"
#include "core/session/listing.h"
#include "core/session/session.h"
#include "core/storage/recovery.h"
#include "core/workspace/identity.h"
#include "core/workspace/settings.h"
#include "core/workspace/vault_watcher.h"

namespace mf {

namespace {

constexpr std::string_view kVaultWindow = "main";

// The environment and the system can hand over arbitrary bytes; an empty name or one that is not
// UTF-8 counts as no name.
std::optional<std::string> usable_name(std::string_view name) {
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

// The first usable name wins: an empty computer_name with host "desk" gives "desk", and so does a
// null one, which stands for an unset variable.
std::optional<std::string> pick_device_name(const char* computer_name, std::string_view host_name) {
  if (computer_name != nullptr) {
    if (auto name = usable_name(computer_name)) return name;
  }
  return usable_name(host_name);
}

std::optional<std::string> this_device_name() {
  // The buffer has one byte more than gethostname is told about. It stays zero and ends the string
  // even if a long name is cut off without a terminator.
  char host[HOST_NAME_MAX + 1] = {};
  std::string_view host_name;
  // On failure host_name stays empty, which pick_device_name treats as no name.
  if (gethostname(host, sizeof host - 1) == 0) host_name = host;
  return pick_device_name(std::getenv("COMPUTERNAME"), host_name);
}

// Nothing in the app state changes until the listing has succeeded, so a failure before
// replace_index leaves the vault that was open in place. After that the index, the watcher and the
// session are replaced one by one; in between, search_notes compares the index's vault_key with
// the session's and answers an empty list if they differ.
Answer open_vault(App& app, std::string_view window, const std::string& root) {
  if (window != kVaultWindow) return std::unexpected(std::string(kOpenVaultElsewhereText));
  AppState& state = *app.state;

  auto storage = check_vault_folder(root);
  if (!storage) return std::unexpected(error_text(storage.error()));
  auto recovery = open_recovery_store(state.recovery_dir().string());
  if (!recovery) return std::unexpected(display_recovery_error(recovery.error()));

  // The key ties recovery records and the index database to the vault. An id read from inside the
  // folder stays the same when the folder is moved; the path serves only while there is none.
  std::string key = root;
  if (auto vault_id = read_vault_file_record(*storage)) {
    key = *vault_id;
    // Records kept before the vault had its identity follow it to the id's folder.
    if (auto adopted = adopt_recovery_folder(*recovery, root, key); !adopted) {
      // Reported but not fatal: the vault opens all the same.
      report_error("recovery_adopt_failed", display_recovery_error(adopted.error()));
    }
  }
  // Logs which kind of key is in use, not the id.
  write_log(LogLevel::Info, "vault_open", fmt::format("root={} key={}", root, key != root ? "id" : "path"));

  auto [session, report] = open_vault_session(*storage, *recovery, state.clock().now(), key, state.clock());
  session.device_name = this_device_name();

  // A watch per folder takes a while in a big vault: set up beside the listing, once the opening
  // walk has swept its temporary files.
  ShellServices& shell = app.shell;
  // The task owns a copy of the storage, since list_vault works on the session at the same time.
  // The event callback keeps a reference to the shell, which therefore has to outlive the watcher
  // stored in the app state.
  std::packaged_task<std::expected<VaultWatcher, std::string>()> start_watching([&shell, watched = session.storage] {
    return start_vault_watcher(watched, [&shell](std::string_view event, const nlohmann::json& payload) {
      (void)shell.emit_to(kVaultWindow, event, payload);
    });
  });
  auto watching = start_watching.get_future();
  std::optional<StorageResult<VaultListing>> listing;
  {
    // The jthread joins at the end of this block, also when list_vault throws, so start_watching,
    // passed by reference, is never destroyed while the thread still runs it.
    std::jthread beside;
    try {
      beside = std::jthread(std::ref(start_watching));
    } catch (const std::system_error&) {
      start_watching();  // no thread to be had: here, first
    }
    listing.emplace(list_vault(session, report));
  }
  // The task has finished by now, so this does not wait; an exception thrown while starting the
  // watch comes out here.
  auto started = watching.get();
  // Returning here also drops the watcher just started, as nothing has been handed to the app
  // state yet.
  if (!*listing) return std::unexpected(error_text(listing->error()));

  // Read by the refresh that follows (or the first index job): loading a big index takes longer
  // than the listing itself, and only index commands need it.
  auto index = std::make_shared<VaultIndex>(key, [index_dir = state.index_dir(), key]() -> IndexState {
    // Runs after open_vault may have returned, so the closure holds its own copies of the folder
    // and the key.
    auto database = open_index_database(index_dir, key);
    if (!database) {
      report_error("index_open_failed", display_index_error(database.error()));
      // The vault is already open by this time, so the failure is logged and the index starts from
      // an empty state.
      return {};
    }
    return load_index_state(std::move(*database));
  });
  if (auto replaced = state.replace_index(index); !replaced) return std::unexpected(std::move(replaced.error()));

  // A vault without a watch still opens; searches then list the folder each time. Passing the
  // empty optional on matters too, because it removes the previous vault's watcher.
  std::optional<VaultWatcher> watcher;
  if (started) {
    watcher.emplace(std::move(*started));
  } else {
    report_error("watch_failed", started.error());
  }
  if (auto replaced = state.replace_watcher(std::move(watcher)); !replaced) {
    return std::unexpected(std::move(replaced.error()));
  }

  // Copied before the session is moved into the registry below.
  VaultStorage refresh_storage = session.storage;
  {
    // The block releases the lock before the refresh is started, which may run in place instead of
    // on a thread.
    auto guard = state.lock_registry();
    if (!guard) return std::unexpected(std::move(guard.error()));
    (*guard)->vault_sessions.insert_or_assign(std::string(kVaultWindow), std::move(session));
  }
  // The closure owns or shares all it uses, because the refresh can outlast this call and even a
  // later open_vault that replaces the index.
  state.start_index_refresh_thread(
      [storage = std::move(refresh_storage), index, shared = app.state, key]() mutable {
        run_index_refresh_guarded([&] {
          // Moves out of the captures, hence the mutable lambda, which is good for a single run.
          start_index_refresh(std::move(storage), std::move(index), std::move(shared), std::move(key));
        });
      });
  return vault_listing_to_json(**listing);
}

// An exception leaving a thread's function would end the whole program, so both handlers turn it
// into a log line.
void run_index_refresh_guarded(const std::function<void()>& refresh) {
  try {
    refresh();
    // A first build held every note's text until its batch was written.
    release_free_memory();
  } catch (const std::exception& e) {
    report_error("index_refresh_failed", fmt::format("index refresh failed: {}", e.what()));
  } catch (...) {
    report_error("index_refresh_failed", "index refresh failed");
  }
}

// Takes out the session first, so new commands no longer find the vault, then the watcher and the
// index. Closing when no session is there is not an error.
Answer close_vault(AppState& state, std::string_view window) {
  if (window != kVaultWindow) return std::unexpected(std::string(kCloseVaultElsewhereText));
  {
    auto guard = state.lock_registry();
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto found = (*guard)->vault_sessions.find(kVaultWindow);
    if (found != (*guard)->vault_sessions.end()) (*guard)->vault_sessions.erase(found);
  }
  if (auto dropped = state.replace_watcher(std::nullopt); !dropped) return std::unexpected(std::move(dropped.error()));
  // An empty index rather than a null pointer: index commands such as search_notes dereference
  // what current_index() gives them.
  if (auto emptied = state.replace_index(std::make_shared<VaultIndex>()); !emptied) {
    return std::unexpected(std::move(emptied.error()));
  }
  write_log(LogLevel::Info, "vault_close", "folder missing");
  return nullptr;
}

// Answers true only when the lookup fails with "not found". Other failures, and an empty root,
// give false, so a folder that merely cannot be read is not reported as gone. Something other than
// a folder at that path counts as present.
bool vault_folder_missing(std::string_view root) {
  if (root.empty()) return false;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(root), ec);
  if (ec) return false;
  // Normalizing works on the text alone: "/a/b/../c" is looked up as "/a/c", even if b does not
  // exist.
  auto stat = default_fs().stat(absolute.lexically_normal().string());
  if (stat) return false;
  return storage_error_from_io(stat.error(), VaultPath::root()).kind == StorageError::Kind::NotFound;
}

namespace {

// Works in three steps: begin_listing takes what the walk needs from the session, build_listing
// walks without it, and finish_listing brings the result back. The session may change or vanish
// between the steps, so ListingStart must be enough for the walk.
Answer list_files_now(AppState& state, std::string_view window) {
  // The walk and the answer are made without the registry lock, which every save needs.
  auto start = with_window_session(state, window, [](WindowSession& session) -> std::expected<ListingStart, std::string> {
    return begin_listing(session);
  });
  if (!start) return std::unexpected(std::move(start.error()));
  // The sweep report is empty because temporary files are swept on opening, not by later listings.
  auto built = build_listing(*start, TempSweepReport{});
  if (!built) return std::unexpected(error_text(built.error()));
  // A window closed meanwhile still gets the listing it asked for.
  (void)with_window_session(state, window, [&](WindowSession& session) -> std::expected<void, std::string> {
    // The result is ignored on purpose, since the answer below comes from built and not from the
    // session.
    finish_listing(session, *start, *built);
    return {};
  });
  return vault_listing_to_json(built->listing);
}

}  // namespace

// Runs are shared by window name, so callers from the same window can receive one listing between
// them.
Answer list_files(AppState& state, std::string_view window) {
  // The page asks again after every change another program makes; in a big vault changes come
  // faster than listings are made, so the asks that pile up share the next listing.
  return state.listing_runs().run(window, [&] { return list_files_now(state, window); });
}

namespace {

// A successful save answers JSON null; a refusal keeps the error's own text.
Answer settings_answer(const WorkspaceResult<void>& saved) {
  if (!saved) return std::unexpected(error_text(saved.error()));
  return nullptr;
}

// A JSON argument read by key and converted by the type's own reader.
template <class Read>
auto converted_arg(const JsonArgs& args, std::string_view command, std::string_view key, Read read)
    -> std::expected<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type, std::string> {
  // Fetched as raw JSON first, so a missing key gives the usual argument error, while a value of
  // the wrong shape gives the reader's message under the key's name.
  auto value = args.required<nlohmann::json>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  auto converted = read(*value);
  if (!converted) return std::unexpected(invalid_args_text(key, command, converted.error()));
  return std::move(*converted);
}

}  // namespace

// Commands read their arguments before they look up a session, so a bad argument is reported even
// when no vault is open.
void add_vault_commands(CommandTable& table) {
  table.add({.name = "open_vault", .run = [](CommandContext& ctx) -> Answer {
               auto root = ctx.json_args().required<std::string>("root");
               if (!root) return std::unexpected(std::move(root.error()));
               return open_vault(ctx.app, ctx.call.window, *root);
             }});
  table.add({.name = "close_vault", .run = [](CommandContext& ctx) -> Answer {
               return close_vault(*ctx.app.state, ctx.call.window);
             }});
  table.add({.name = "vault_folder_missing", .run = [](CommandContext& ctx) -> Answer {
               auto root = ctx.json_args().required<std::string>("root");
               if (!root) return std::unexpected(std::move(root.error()));
               return vault_folder_missing(*root);
             }});
  table.add({.name = "list_files", .run = [](CommandContext& ctx) -> Answer {
               return list_files(*ctx.app.state, ctx.call.window);
             }});
  table.add({.name = "vault_settings", .run = [](CommandContext& ctx) -> Answer {
               // The lambda runs inside with_window_session, so the session must not be kept
               // beyond it.
               return with_window_session(*ctx.app.state, ctx.call.window, [](WindowSession& session) -> Answer {
                 return to_json(vault_settings_core(session.settings_session()));
               });
             }});
  table.add({.name = "save_vault_settings", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto settings = converted_arg(args, ctx.call.name, "settings", vault_settings_from_json);
               if (!settings) return std::unexpected(std::move(settings.error()));
               // The base may be left out: a failure here means the argument could not be read,
               // and *base is still an optional when it is passed on.
               auto base = args.optional<std::string>("base");
               if (!base) return std::unexpected(std::move(base.error()));
               // Capturing by reference is enough, as the lambda has finished before settings and
               // base go out of scope.
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 return settings_answer(save_vault_settings_core(session.settings_session(), *settings, *base));
               });
             }});
  table.add({.name = "save_note_spaces", .run = [](CommandContext& ctx) -> Answer {
               const JsonArgs args = ctx.json_args();
               auto spaces = converted_arg(args, ctx.call.name, "spaces", note_spaces_from_json);
               if (!spaces) return std::unexpected(std::move(spaces.error()));
               auto base = args.optional<std::string>("base");
               if (!base) return std::unexpected(std::move(base.error()));
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 return settings_answer(save_note_spaces_core(session.settings_session(), *spaces, *base));
               });
             }});
  table.add({.name = "save_settings_copy", .run = [](CommandContext& ctx) -> Answer {
               auto base = ctx.json_args().optional<std::string>("base");
               if (!base) return std::unexpected(std::move(base.error()));
               // Only the base comes from the page; the settings to copy are reached through the
               // session.
               return with_window_session(*ctx.app.state, ctx.call.window, [&](WindowSession& session) -> Answer {
                 return settings_answer(save_settings_copy_core(session.settings_session(), *base));
               });
             }});
}

}  // namespace mf
