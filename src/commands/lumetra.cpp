#include "commands/table.h"

namespace lumetra::commands {

void register_lumetra_commands(CommandTable& table) {}

}  // namespace lumetra::commands
