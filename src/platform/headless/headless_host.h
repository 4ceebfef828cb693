#pragma once
// The host of tools and tests. Dialogs answer from LUMETRA_HEADLESS_DIALOGS (a JSON array, one answer
// per dialog in order: a path string or null for choosers, true/false for message dialogs; cancel when
// used up). Opener, clipboard and events are recorded in memory and, when LUMETRA_HEADLESS_RECORD
// names a file, appended to it as JSON lines {"kind", ...}.
#include <mutex>
#include <vector>

#include "platform/host.h"

namespace lumetra::platform::headless {

struct Record {
  std::string kind;  // "open_url", "open_path", "clipboard", "event", "dialog"
  Json detail;
};

Host make_host();
std::vector<Record> records();
void clear_records();
// The desktop application answers its own dialogs from the same queue when the variable is set, so
// end-to-end tests never meet a native chooser.
bool dialog_answers_scripted();
std::optional<Json> next_dialog_answer();  // nullopt: used up (cancel)
// Replaces the queued dialog answers (tests in one process).
void set_dialog_answers(Json answers);
// Marks the page of a window as listening (or no longer) for an event (tests in one process).
void set_listening(const std::string& label, const std::string& event, bool listening);

}  // namespace lumetra::platform::headless
