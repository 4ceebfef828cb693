/*
 * Stands in for the host without any user interface: dialog, opener, clipboard and event calls
 * become records, and dialogs then take their result from one shared queue of answers. The queue
 * is an array with a cursor that moves forward until set_dialog_answers replaces both. Recording
 * and taking an answer lock the mutex separately, so dialogs running at the same time may get
 * answers in another order than their records show.
 */
#include "platform/headless/headless_host.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

namespace lumetra::platform::headless {

namespace {

// This mutex and the record list are distinct from the ones of the same name in
// headless_desktop.cpp, because each pair sits in its file's unnamed namespace.
std::mutex g_mutex;
std::vector<Record> g_records;
std::optional<Json> g_answers;  // loaded from the environment on first use
std::size_t g_next_answer = 0;
std::set<std::pair<std::string, std::string>> g_listening;  // (label, event)

void record(std::string kind, Json detail) {
  std::lock_guard lock(g_mutex);
  if (const char* file = std::getenv("LUMETRA_HEADLESS_RECORD"); file && *file) {
    std::ofstream out(file, std::ios::app);
    Json line = {{"kind", kind}, {"detail", detail}};
    out << util::dump_compact(line) << '\n';
  }
  g_records.push_back(Record{std::move(kind), std::move(detail)});
}

// The caller must hold g_mutex. The variable is read once, on the first request for an answer; if
// set_dialog_answers ran earlier, it is not read at all.
void load_answers_locked() {
  if (g_answers) return;
  // Set first, so that an unset variable, bad JSON or a value other than an array leaves an empty
  // queue, and dialogs count as cancelled.
  g_answers = Json::array();
  if (const char* env = std::getenv("LUMETRA_HEADLESS_DIALOGS"); env && *env) {
    auto parsed = util::parse(env);
    if (parsed && parsed->is_array()) g_answers = *parsed;
  }
}

std::optional<Json> next_answer() {
  std::lock_guard lock(g_mutex);
  load_answers_locked();
  if (g_next_answer >= g_answers->size()) return std::nullopt;
  // A null entry is returned as a JSON null and uses up its place. With ["/a", null], the calls
  // give "/a", then null, then nullopt.
  return (*g_answers)[g_next_answer++];
}

class HeadlessDialogs final : public Dialogs {
 public:
  std::optional<std::string> pick_folder(const FolderDialogOptions& o) override {
    record("dialog", {{"type", "folder"}, {"title", o.title},
                      {"defaultPath", o.default_path ? Json(o.default_path->string()) : Json(nullptr)}});
    auto a = next_answer();
    // An answer of the wrong type, such as true for a chooser, is consumed all the same and counts
    // as cancelled.
    if (a && a->is_string()) return a->get<std::string>();
    return std::nullopt;
  }
  std::optional<std::string> pick_file(const FileDialogOptions& o) override {
    Json filters = Json::array();
    for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    record("dialog", {{"type", "file"}, {"title", o.title}, {"filters", filters},
                      {"defaultPath", o.default_path ? Json(o.default_path->string()) : Json(nullptr)}});
    auto a = next_answer();
    if (a && a->is_string()) return a->get<std::string>();
    return std::nullopt;
  }
  bool message(const MessageDialogOptions& o) override {
    record("dialog", {{"type", "message"}, {"title", o.title}, {"message", o.message}});
    auto a = next_answer();
    // Only a JSON true confirms; a used-up queue, null or a string gives false.
    return a && a->is_boolean() && a->get<bool>();
  }
};

class HeadlessOpener final : public Opener {
 public:
  std::expected<void, std::string> open_url(const std::string& url) override {
    record("open_url", {{"url", url}});
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    record("open_path", {{"path", path.string()}});
    return {};
  }
};

class HeadlessClipboard final : public Clipboard {
 public:
  std::expected<void, std::string> write_text(const std::string& text) override {
    record("clipboard", {{"text", text}});
    return {};
  }
};

class HeadlessEvents final : public Events {
 public:
  void emit(const std::string& event, const Json& payload) override {
    // Without a "label" key, which tells this record from one made by emit_to.
    record("event", {{"event", event}, {"payload", payload}});
  }
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override {
    record("event", {{"label", label}, {"event", event}, {"payload", payload}});
  }
  bool listens(const std::string& label, const std::string& event) override {
    std::lock_guard lock(g_mutex);
    return g_listening.contains({label, event});
  }
};

}  // namespace

Host make_host() {
  static HeadlessDialogs dialogs;
  static HeadlessOpener opener;
  static HeadlessClipboard clipboard;
  static HeadlessEvents events;
  return Host{&dialogs, &opener, &clipboard, &events};
}

std::vector<Record> records() {
  std::lock_guard lock(g_mutex);
  return g_records;
}

void clear_records() {
  std::lock_guard lock(g_mutex);
  // Leaves the answer queue, its cursor and the listening set alone.
  g_records.clear();
}

bool dialog_answers_scripted() {
  const char* env = std::getenv("LUMETRA_HEADLESS_DIALOGS");
  // Tests only that the variable is not empty. Text that is not a JSON array still gives true
  // here, and so do answers already used up.
  return env && *env;
}

std::optional<Json> next_dialog_answer() { return next_answer(); }

// Pass a JSON array, as next_answer reads it by position.
void set_dialog_answers(Json answers) {
  std::lock_guard lock(g_mutex);
  g_answers = std::move(answers);
  // Without the reset, a cursor at 2 would skip the first two new answers.
  g_next_answer = 0;
}

void set_listening(const std::string& label, const std::string& event, bool listening) {
  std::lock_guard lock(g_mutex);
  // The set holds each pair once, so one call with false undoes several with true.
  if (listening) g_listening.insert({label, event});
  else g_listening.erase({label, event});
}

}  // namespace lumetra::platform::headless
