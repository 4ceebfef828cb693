// app://localhost serves the embedded front-end build; asset://localhost serves local files, and the
// loopback media server the same files to <video> and <audio>, which cannot stream from a custom scheme.
#include <libsoup/soup.h>

#include "log.h"
#include "platform/asset_protocol.h"
#include "platform/media_server.h"
#include "gtk_host.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::protocol";

void finish(WebKitURISchemeRequest* request, int status, const std::string& reason, const std::string& content_type,
            const std::map<std::string, std::string>& headers, GInputStream* stream, gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

GInputStream* memory_stream(std::string body) {
  auto* copy = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return s;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !std::string_view(uri).starts_with("app://localhost/")) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  auto served = manifest::serve(*context().assets, path ? path : "/", context().config.content_security_policy);
  if (!served) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  std::map<std::string, std::string> headers{{"Content-Type", served->content_type}};
  if (served->security_policy) headers["Content-Security-Policy"] = *served->security_policy;
  const auto length = static_cast<gint64>(served->body.size());
  const std::string type = served->content_type;
  GInputStream* stream = memory_stream(std::move(served->body));
  finish(request, 200, "OK", type, headers, stream, length);
  g_object_unref(stream);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  auto answer = asset_protocol::serve(uri ? uri : "", range ? std::optional<std::string_view>(*range) : std::nullopt,
                                      context().config.asset_scope);
  if (answer.status >= 400) log::debug(kTarget, "asset {} answered {}", uri ? uri : "", answer.status);
  GInputStream* stream = nullptr;
  if (answer.file) {
    GFile* file = g_file_new_for_path(answer.file->c_str());
    GError* error = nullptr;
    stream = G_INPUT_STREAM(g_file_read(file, nullptr, &error));
    g_object_unref(file);
    if (!stream) {
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
  } else {
    stream = memory_stream(std::move(answer.body));
  }
  const std::string type = answer.headers["Content-Type"];
  finish(request, answer.status, answer.reason, type, answer.headers, stream, static_cast<gint64>(answer.length));
  g_object_unref(stream);
}

std::unique_ptr<MediaServer>& media_server() {
  static std::unique_ptr<MediaServer> server;
  return server;
}
}  // namespace

const std::string& media_base_url() {
  static const std::string none;
  return media_server() ? media_server()->base_url() : none;
}

void register_schemes(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (!media_server()) media_server() = MediaServer::start(gtk::context().config.asset_scope);
}

}  // namespace lumetra::platform::gtk
