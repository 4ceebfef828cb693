#include "commands/table.h"

namespace lumetra::commands {

void register_media_commands(CommandTable& table) {}

}  // namespace lumetra::commands
