// Leak reports from GTK and WebKit's own caches would drown real findings.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
