// The command bridge: the page's invoke() sends {token, cmd, args} as JSON text through the web
// extension (web_extension/) as a user message of its web view; the answer goes back as the reply.
// Both are plain text, so this process runs no JavaScript engine for the bridge (a script message
// handler would hand every call over as a JavaScript value). Only the shim injected into our own
// top-level pages knows the token, so frames and pages of other origins cannot call a command; the
// sending window is the web view the message arrived on, never something the message says.
#include <sodium.h>
#include <unistd.h>

#include <filesystem>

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
constexpr const char* kMessage = "lumetra.invoke";
constexpr const char* kExtensionFile = "liblumetra_bridge_extension.so";
const commands::Dispatcher* g_dispatcher = nullptr;
gint64 g_last_call_us = 0;

GVariant* text_variant(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return g_variant_new_string(text.c_str());
  return g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

void send_reply(std::shared_ptr<WebKitUserMessage> message, std::expected<Json, std::string> answer) {
  auto deliver = [message, text = util::dump_reply(answer)] {
    webkit_user_message_send_reply(message.get(), webkit_user_message_new(kMessage, text_variant(text)));
  };
  if (on_main_thread()) deliver();
  else run_on_main(std::move(deliver));
}

std::shared_ptr<WebKitUserMessage> hold(WebKitUserMessage* message) {
  // Released on the main thread: WebKit objects are not thread-safe.
  return std::shared_ptr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)), [](WebKitUserMessage* m) {
    if (on_main_thread()) g_object_unref(m);
    else run_on_main([m] { g_object_unref(m); });
  });
}

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::string_view(name) != kMessage) return FALSE;
  g_last_call_us = g_get_monotonic_time();
  const std::string label = static_cast<const char*>(data);
  auto pending = hold(message);
  GVariant* params = webkit_user_message_get_parameters(message);
  const char* raw = params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) ? g_variant_get_string(params, nullptr) : nullptr;
  auto parsed = util::parse_arguments(raw ? raw : "null");
  if (!parsed) {
    log::warn(kTarget, "refused an unreadable call from window {}: {}", label, parsed.error());
    send_reply(pending, std::unexpected("invalid command message: " + parsed.error()));
    return TRUE;
  }
  std::string cmd;
  if (parsed->is_object() && parsed->contains("cmd") && (*parsed)["cmd"].is_string()) {
    cmd = (*parsed)["cmd"].get<std::string>();
  }
  WindowEntry* entry = find_window(label);
  const bool ours = entry && entry->view == view;
  const char* uri = webkit_web_view_get_uri(view);
  const bool token_ok = parsed->is_object() && parsed->contains("token") && (*parsed)["token"].is_string() &&
                        (*parsed)["token"].get<std::string>() == bridge_token();
  if (!ours || !token_ok || !uri || !is_trusted_uri(uri) || cmd.empty()) {
    log::warn(kTarget, "refused a call of {} from window {} ({})", cmd.empty() ? "?" : cmd, label, uri ? uri : "no page");
    send_reply(pending, std::unexpected(manifest::not_allowed_text(cmd)));
    return TRUE;
  }
  // Moved, not copied: a call's arguments can be a whole file's text.
  Json args = parsed->contains("args") ? std::move((*parsed)["args"]) : Json::object();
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

// The folder of the web extension: next to the program, or (for a program of the build tree in a
// folder of its own, e.g. a benchmark) the build's own.
std::string extension_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::exists(exe.parent_path() / "web-extensions" / kExtensionFile, ec)) return (exe.parent_path() / "web-extensions").string();
#ifdef LUMETRA_WEB_EXTENSION_DIR
  const fs::path built = LUMETRA_WEB_EXTENSION_DIR;
  if (!ec && exe.string().starts_with(built.parent_path().string() + "/") && fs::exists(built / kExtensionFile, ec)) return built.string();
#endif
  return {};
}
}  // namespace

gint64 last_bridge_call_us() { return g_last_call_us; }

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
  // Everything the shim calls later is taken now, before any page script runs: a page script that
  // replaces JSON.stringify, Promise or a prototype's method must never see the token.
  return R"JS((function () {
  if (window !== window.top || window.__LUMETRA__) return;
  var send = window.__lumetra_post;
  try { delete window.__lumetra_post; } catch (e) {}
  if (typeof send !== 'function') return;
  var stringify = JSON.stringify, parse = JSON.parse, NativePromise = Promise, toText = String;
  var apply = Reflect.apply, then = Promise.prototype.then, freeze = Object.freeze;
  var defineProperty = Object.defineProperty, values = Object.values;
  function post(message) {
    return new NativePromise(function (resolve, reject) {
      apply(send, undefined, [message, function (text, error) {
        if (typeof text === 'string') resolve(text);
        else reject(error);
      }]);
    });
  }
  function failureText(error) { return toText(error && error.message !== undefined ? error.message : error); }
  var tokenField = '{"token":' + )JS" + util::dump_compact(Json(util::dump_compact(Json(bridge_token())))) + R"JS(;
  var meta = )JS" + util::dump_compact(meta) + R"JS(;
  function invoke(cmd, args) {
    var message;
    try {
      // The token is joined as text; only the page's own values pass through stringify.
      var argsText = args === undefined ? '{}' : stringify(args);
      message = tokenField + ',"cmd":' + stringify(toText(cmd)) + (typeof argsText === 'string' ? ',"args":' + argsText : '') + '}';
    } catch (error) {
      return NativePromise.reject(failureText(error));
    }
    return apply(then, post(message), [function (text) {
      var answer = parse(text);
      if (answer.ok) return answer.value === undefined ? null : answer.value;
      throw toText(answer.error);
    }, function (error) {
      throw failureText(error);
    }]);
  }
  function deepFreeze(o) { values(o).forEach(function (v) { if (v && typeof v === 'object') deepFreeze(v); }); return freeze(o); }
  defineProperty(window, '__LUMETRA__', {
    value: freeze({ invoke: invoke, metadata: deepFreeze(meta) }),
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
  g_signal_connect_data(entry->view, "user-message-received", G_CALLBACK(on_message), g_strdup(entry->label.c_str()),
                        [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags(0));
}

void prepare_bridge(WebKitWebContext* context) {
  const std::string dir = extension_dir();
  if (dir.empty()) log::error(kTarget, "the bridge's web extension ({}) is missing: pages cannot call commands", kExtensionFile);
  else webkit_web_context_set_web_extensions_directory(context, dir.c_str());
}

}  // namespace lumetra::platform::gtk
