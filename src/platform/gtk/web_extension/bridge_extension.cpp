// Loaded into each web process: gives the top frame of a page one function,
// __lumetra_post(text, done), that sends `text` to the UI process as a user message of its web view
// and calls done(answer, error) with the reply. The message is plain text both ways, so the UI
// process runs no JavaScript engine for the bridge. The UI process decides who may call what.
#include <webkit2/webkit-web-extension.h>

namespace {

constexpr const char* kMessage = "lumetra.invoke";

// Pages are looked up by id at each call: a page object kept alive by a reference outlives the page
// it wraps when its window closes, and sending through it then brings down the whole web process,
// which the other windows share.
WebKitWebExtension* g_extension = nullptr;

void answer_error(JSCValue* done, const char* text) {
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(done));
  JSCValue* r = jsc_value_function_call(done, JSC_TYPE_VALUE, none, G_TYPE_STRING, text, G_TYPE_NONE);
  g_object_unref(none);
  if (r) g_object_unref(r);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  JSCValue* done = JSC_VALUE(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    JSCValue* r = jsc_value_function_call(done, G_TYPE_STRING, g_variant_get_string(params, nullptr), G_TYPE_NONE);
    if (r) g_object_unref(r);
  } else {
    answer_error(done, error ? error->message : "the window sent no answer");
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(done);
}

void post(GPtrArray* args, gpointer data) {
  if (args->len < 2) return;
  auto* text = JSC_VALUE(g_ptr_array_index(args, 0));
  auto* done = JSC_VALUE(g_ptr_array_index(args, 1));
  if (!jsc_value_is_string(text) || !jsc_value_is_function(done)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, *static_cast<guint64*>(data));
  if (!page) {
    // The window is closing: its page takes no more calls.
    answer_error(done, "the window is closed");
    return;
  }
  char* raw = jsc_value_to_string(text);
  WebKitUserMessage* message = webkit_user_message_new(kMessage, g_variant_new_take_string(raw));
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* id = g_new(guint64, 1);
  *id = webkit_web_page_get_id(page);
  JSCValue* fn = jsc_value_new_function_variadic(js, "__lumetra_post", G_CALLBACK(post), id, g_free, G_TYPE_NONE);
  jsc_context_set_value(js, "__lumetra_post", fn);
  g_object_unref(fn);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
