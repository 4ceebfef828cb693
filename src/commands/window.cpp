// Window, tray, launch-at-login and restart commands.
#include "commands/table.h"

namespace lumetra::commands {

void register_window_commands(CommandTable& table) {}

}  // namespace lumetra::commands
