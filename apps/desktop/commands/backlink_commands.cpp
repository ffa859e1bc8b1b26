#include "apps/desktop/app.h"
#include "apps/desktop/commands/commands.h"
#include "apps/desktop/index_jobs.h"
#include "core/links/backlinks.h"

namespace mf {

namespace {

// Reads and checks the path before any session is looked up, then runs `core` as an index job.
// A window whose session the index does not belong to (a file window, or a vault that open_vault
// has replaced meanwhile) gets `empty`; the job answers it as null, which no core answers.
template <class Core>
Answer on_index(CommandContext& ctx, const nlohmann::ordered_json& empty, Core core) {
  auto text = ctx.json_args().required<std::string>("path");
  if (!text) return std::unexpected(std::move(text.error()));
  auto path = vault_path_arg(*text);
  if (!path) return std::unexpected(std::move(path.error()));
  auto answer = run_index_job(*ctx.app.state, ctx.call.window, nullptr,
                              [&](IndexState& index, const SessionHandle& session, const VaultScan& listing) -> Answer {
                                return core(index, session, listing, *path);
                              });
  if (answer && answer->is_null()) return empty;
  return answer;
}

}  // namespace

void add_backlink_commands(CommandTable& table) {
  table.add({.name = "backlinks", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               return on_index(ctx, backlinks_json({}), [](IndexState& index, const SessionHandle& session,
                                                         const VaultScan& listing, const VaultPath& path) {
                 return backlinks_json(backlinks_core(index, session.storage, listing, path));
               });
             }});
  table.add({.name = "incoming_links", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               return on_index(ctx, link_count_json({}), [](IndexState& index, const SessionHandle&,
                                                            const VaultScan& listing, const VaultPath& path) {
                 return link_count_json(incoming_links_core(index, listing, path));
               });
             }});
  table.add({.name = "folder_info", .mode = RunMode::IndexJob, .run = [](CommandContext& ctx) -> Answer {
               return on_index(ctx, folder_info_json({}), [](IndexState& index, const SessionHandle&,
                                                              const VaultScan& listing, const VaultPath& folder) {
                 return folder_info_json(folder_info_core(index, listing, folder));
               });
             }});
}

}  // namespace mf
