// The command bridge: the page's invoke() posts {token, cmd, args} to the "lumetra" script message
// handler; the answer goes back as the reply. Only the shim injected into our own top-level pages
// knows the token, so frames and pages of other origins cannot call a command.
#include <sodium.h>

#include "app.h"
#include "commands/dispatcher.h"
#include "distribution.h"
#include "log.h"
#include "gtk_host.h"
#include "runtime.h"
#include "util/reply.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::bridge";
const commands::Dispatcher* g_dispatcher = nullptr;

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

void send_reply(std::shared_ptr<PendingReply> pending, std::expected<Json, std::string> answer) {
  auto deliver = [pending, text = util::dump_reply(answer)] {
    JSCValue* value = jsc_value_new_string(pending->js, text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  };
  if (on_main_thread()) deliver();
  else run_on_main(std::move(deliver));
}

std::shared_ptr<PendingReply> hold(WebKitScriptMessageReply* reply, JSCValue* value) {
  auto* p = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  // Released on the main thread: WebKit objects are not thread-safe.
  return std::shared_ptr<PendingReply>(p, [](PendingReply* r) {
    auto release = [r] {
      webkit_script_message_reply_unref(r->reply);
      g_object_unref(r->js);
      delete r;
    };
    if (on_main_thread()) release();
    else run_on_main(release);
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const std::string label = static_cast<const char*>(data);
  auto pending = hold(reply, value);
  // The shim posts JSON text: cheaper across the process boundary than a structured clone.
  char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  auto parsed = util::parse_arguments(raw ? raw : "null");
  g_free(raw);
  if (!parsed) {
    log::warn(kTarget, "refused an unreadable call from window {}: {}", label, parsed.error());
    send_reply(pending, std::unexpected("invalid command message: " + parsed.error()));
    return TRUE;
  }
  std::string cmd;
  if (parsed && parsed->is_object() && parsed->contains("cmd") && (*parsed)["cmd"].is_string()) {
    cmd = (*parsed)["cmd"].get<std::string>();
  }
  WindowEntry* entry = find_window(label);
  const char* uri = entry ? webkit_web_view_get_uri(entry->view) : nullptr;
  const bool token_ok = parsed && parsed->is_object() && parsed->contains("token") && (*parsed)["token"].is_string() &&
                        (*parsed)["token"].get<std::string>() == bridge_token();
  if (!entry || !token_ok || !uri || !is_trusted_uri(uri) || cmd.empty()) {
    log::warn(kTarget, "refused a call of {} from window {} ({})", cmd.empty() ? "?" : cmd, label, uri ? uri : "no page");
    send_reply(pending, std::unexpected(manifest::not_allowed_text(cmd)));
    return TRUE;
  }
  Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
  if (args.is_null()) args = Json::object();

  if (cmd.starts_with("plugin:")) {
    if (auto refused = context().policy->check(cmd, label, true); !refused.empty()) {
      send_reply(pending, std::unexpected(refused));
      return TRUE;
    }
    run_framework_command(label, cmd, args, [pending](std::expected<Json, std::string> a) { send_reply(pending, std::move(a)); });
    return TRUE;
  }
  if (!g_dispatcher) {
    send_reply(pending, std::unexpected(commands::not_found_text(cmd)));
    return TRUE;
  }
  commands::Call call{cmd, std::move(args), label};
  g_dispatcher->invoke(std::move(call), [pending](commands::Answer a) { send_reply(pending, std::move(a)); });
  return TRUE;
}
}  // namespace

void set_dispatcher(const void* d) { g_dispatcher = static_cast<const commands::Dispatcher*>(d); }

std::string bridge_token() {
  static const std::string token = [] {
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return std::string(hex);
  }();
  return token;
}

std::string shim_script(const std::string& label) {
  const Json meta = {{"currentWindow", {{"label", label}}},
                     {"app", {{"name", context().config.product_name}, {"version", context().config.version}}},
                     {"mediaBaseUrl", media_base_url()}};
  return R"JS((function () {
  if (window !== window.top || window.__LUMETRA__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumetra;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var token = )JS" + util::dump_compact(Json(bridge_token())) + R"JS(;
  var meta = )JS" + util::dump_compact(meta) + R"JS(;
  function invoke(cmd, args) {
    var message;
    try {
      message = JSON.stringify({ token: token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error && error.message !== undefined ? error.message : error));
    }
    return post(message).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value === undefined ? null : answer.value;
      throw String(answer.error);
    }, function (error) {
      throw String(error && error.message !== undefined ? error.message : error);
    });
  }
  function deepFreeze(o) { Object.values(o).forEach(function (v) { if (v && typeof v === 'object') deepFreeze(v); }); return Object.freeze(o); }
  Object.defineProperty(window, '__LUMETRA__', {
    value: Object.freeze({ invoke: invoke, metadata: deepFreeze(meta) }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

void attach_bridge(WindowEntry* entry, WebKitUserContentManager* manager) {
  const std::string script = shim_script(entry->label);
  // Only our own pages get the shim (and with it the token).
  std::vector<std::string> origins{"app://localhost/*"};
  if (run_options().development) {
    std::string dev = run_options().dev_url;
    if (!dev.ends_with('/')) dev += '/';
    origins.push_back(dev + "*");
  }
  std::vector<const char*> allow;
  for (const auto& o : origins) allow.push_back(o.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(manager, user);
  webkit_user_script_unref(user);
  g_signal_connect_data(manager, "script-message-with-reply-received::lumetra", G_CALLBACK(on_message),
                        g_strdup(entry->label.c_str()), [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "lumetra", nullptr);
}

}  // namespace lumetra::platform::gtk
