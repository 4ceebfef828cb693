// Small application commands.
#include "commands/table.h"

namespace lumetra::commands {

void register_misc_commands(CommandTable& table) {}

}  // namespace lumetra::commands
