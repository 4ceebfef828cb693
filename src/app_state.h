#pragma once
// The managed application state: the opened settings database, shared by every command.
namespace lumetra::app_state {

// Opens the settings database for tools and tests (the application opens it in its setup step).
void open_headless();

}  // namespace lumetra::app_state
