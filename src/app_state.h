#pragma once
// The managed application state: the opened settings database, shared by every command.
#include <memory>

#include "database/database.h"
#include "error.h"

namespace lumetra::app_state {

// Registers the opened database (the setup step does this once, after its Retry/Exit loop succeeded).
void set_database(database::Database db);

// The registered database, or the reason there is none (never registered, or the headless open failed).
Result<std::shared_ptr<const database::Database>> database();

// Opens the settings database in the claimed configuration directory for tools and tests. A failure is
// kept and answered by every later database() call.
VoidResult open_headless();

// Forgets the registered database (tests in one process).
void reset();

}  // namespace lumetra::app_state
