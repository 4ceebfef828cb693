#include "commands/table.h"

namespace lumetra::commands {

CommandTable build_command_table() {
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
