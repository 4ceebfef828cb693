#pragma once
#include "commands/dispatcher.h"

namespace lumetra::commands {

// Each area adds its commands; the full table holds every command the front end may call.
void register_settings_commands(CommandTable& table);   // commands/settings.cpp
void register_misc_commands(CommandTable& table);       // commands/misc.cpp
void register_window_commands(CommandTable& table);     // commands/window.cpp
void register_project_commands(CommandTable& table);    // commands/project.cpp
void register_media_commands(CommandTable& table);      // commands/media.cpp
void register_resources_commands(CommandTable& table);  // commands/resources.cpp
void register_lumetra_commands(CommandTable& table);    // commands/lumetra.cpp

CommandTable build_command_table();

}  // namespace lumetra::commands
