#include "commands/table.h"

namespace lumetra::commands {

void register_resources_commands(CommandTable& table) {}

}  // namespace lumetra::commands
