// Member-service commands: subscriptions and orders, notifications, remote configuration, styles and
// announcements.
#include "commands/table.h"

namespace lumetra::commands {

void register_lumetra_commerce_commands(CommandTable& table) {}

}  // namespace lumetra::commands
