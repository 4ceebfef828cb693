#include "commands/table.h"

namespace lumetra::commands {

void register_project_commands(CommandTable& table) {}

}  // namespace lumetra::commands
