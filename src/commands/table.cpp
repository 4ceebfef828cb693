#include "commands/table.h"

#include "config.h"
#include "platform/file_scope.h"
#include "project/list.h"
#include "services/styles.h"

namespace lumetra::commands {

namespace {
// What the page may read and media commands may write besides picked files: the projects and the
// style pictures; never the rest of the configuration folder, which holds the session.
void configure_file_scope() {
  platform::file_scope().set_folders(
      [] {
        auto folders = project::project_roots();
        folders.push_back(services::lumetra::styles_assets_dir());
        return folders;
      },
      [] {
        // The legacy folder may still hold an older session file.
        std::vector<std::filesystem::path> folders{config::get_app_config_dir(), config::data_base_dir(),
                                                   config::resolve_home_dir() / ".config" / "Lumetra"};
        return folders;
      });
}
}  // namespace

CommandTable build_command_table() {
  configure_file_scope();
  CommandTable table;
  register_dispatcher_commands(table);
  register_settings_commands(table);
  register_misc_commands(table);
  register_window_commands(table);
  register_project_commands(table);
  register_media_commands(table);
  register_resources_commands(table);
  register_lumetra_commands(table);
  return table;
}

}  // namespace lumetra::commands
