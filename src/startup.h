#pragma once
// The start-up steps that the application and the headless tools share.
#include "error.h"

namespace lumetra::startup {

// Reads the override, resolves and claims the configuration directory, and publishes it as the base of
// logs and crash.log.
VoidResult claim_data_dir();

struct LogOptions {
  bool delete_previous_file = true;  // only the application's start-up starts a new file
  bool to_stdout = true;             // never for tools whose standard output carries an answer
};
// Creates logs/ and adds the log targets; false when the log file cannot be opened.
bool install_logging(const LogOptions& options);

}  // namespace lumetra::startup
