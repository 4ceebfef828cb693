/*
 * Passes jobs to the GTK main loop and tells whether the caller is on its thread, a test that
 * holds only after mark_main_thread has run there.
 */
#include <thread>

#include "gtk_host.h"

namespace lumetra::platform::gtk {

namespace {
std::thread::id g_main;

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void mark_main_thread() { g_main = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == g_main; }

bool run_on_main(std::function<void()> job) {
  if (!job) return false;
  // Runs the job before returning if this thread owns or can acquire the default context;
  // otherwise the loop runs it later.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), free_job);
  return true;
}

}  // namespace lumetra::platform::gtk
