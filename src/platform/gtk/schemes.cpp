// app://localhost serves the embedded front-end build; asset://localhost serves local files, and the
// loopback media server the same files to <video> and <audio>, which cannot stream from a custom scheme.
#include <libsoup/soup.h>

#include <algorithm>
#include <vector>

#include "log.h"
#include "platform/asset_protocol.h"
#include "platform/file_scope.h"
#include "platform/media_server.h"
#include "gtk_host.h"

namespace lumetra::platform::gtk {

namespace {
constexpr std::string_view kTarget = "lumetra_lib::protocol";

// WebKit passes each read of a scheme response to the web process as one IPC message, and a
// message over 4 KiB travels through a fresh shared-memory mapping whose set-up and tear-down
// (memfd, mmap, munmap with a TLB shoot-down on every core) cost far more than the bytes. Reads a
// little under that size stay inside the socket message.
constexpr gsize kMessageChunk = 3840;
// The wrapped stream is read this much at a time: a file stream's asynchronous read is a trip
// through a worker thread, which should not happen once per message.
constexpr gsize kFill = 1 << 20;

// Serves a wrapped stream in message-sized reads out of a large buffer.
struct ChunkedStream {
  // Must stay the first member: GObject and chunked_of cast between this struct and its parent by
  // address.
  GInputStream parent;
  GInputStream* inner;
  std::vector<char>* buffer;
  // The unread bytes are [start, end) of the buffer, with start <= end. Equal values mean the
  // buffer is used up and the next read has to refill it.
  gsize start, end;
};
struct ChunkedStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(ChunkedStream, chunked_stream, G_TYPE_INPUT_STREAM)

ChunkedStream* chunked_of(gpointer p) { return reinterpret_cast<ChunkedStream*>(p); }

// Hands out the next piece and moves start past it. With 5000 bytes buffered and a count of 8192,
// the first call gives 3840 and the second 1160. An empty buffer gives 0, which a reader takes as
// the end of the stream.
gsize take(ChunkedStream* s, void* out, gsize count) {
  const gsize n = std::min({count, kMessageChunk, s->end - s->start});
  std::copy_n(s->buffer->data() + s->start, n, static_cast<char*>(out));
  s->start += n;
  return n;
}

gssize chunked_read(GInputStream* stream, void* out, gsize count, GCancellable* cancellable, GError** error) {
  ChunkedStream* s = chunked_of(stream);
  // Refills only once everything buffered has been handed out, since a fill overwrites the buffer
  // from its beginning.
  if (s->start == s->end) {
    const gssize got = g_input_stream_read(s->inner, s->buffer->data(), s->buffer->size(), cancellable, error);
    // Both 0 (end of stream) and -1 (error already set by the inner stream) pass straight through,
    // and the buffer stays empty.
    if (got <= 0) return got;
    s->start = 0;
    s->end = static_cast<gsize>(got);
  }
  return static_cast<gssize>(take(s, out, count));
}

// Keeps the caller's destination and size while the buffer is being filled, for the completion
// callback to use.
struct PendingRead {
  void* out;
  gsize count;
};

void chunked_read_async(GInputStream* stream, void* out, gsize count, int priority, GCancellable* cancellable,
                        GAsyncReadyCallback callback, gpointer data) {
  ChunkedStream* s = chunked_of(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  // Buffered bytes complete the task without touching the inner stream, so with a full 1 MiB
  // buffer about 273 messages are served per trip to the worker thread. A zero count is answered
  // here too and starts no fill.
  if (s->start < s->end || count == 0) {
    g_task_return_int(task, static_cast<gssize>(take(s, out, count)));
    g_object_unref(task);
    return;
  }
  g_task_set_task_data(task, new PendingRead{out, count}, [](gpointer p) { delete static_cast<PendingRead*>(p); });
  // The task reference made above travels with this read as user data and is dropped at the end of
  // the callback. The task in turn holds a reference to the stream, so the buffer being filled
  // cannot go away in the meantime.
  g_input_stream_read_async(
      s->inner, s->buffer->data(), s->buffer->size(), priority, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        auto* t = static_cast<GTask*>(user);
        ChunkedStream* c = chunked_of(g_task_get_source_object(t));
        GError* error = nullptr;
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
        if (got < 0) {
          g_task_return_error(t, error);
        } else {
          // At the end of the inner stream got is 0, so start and end are both 0 and take returns
          // 0 to the caller.
          c->start = 0;
          c->end = static_cast<gsize>(got);
          auto* pending = static_cast<PendingRead*>(g_task_get_task_data(t));
          g_task_return_int(t, static_cast<gssize>(take(c, pending->out, pending->count)));
        }
        g_object_unref(t);
      },
      task);
}

gssize chunked_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// The wrapper has nothing of its own to close; the buffer lives on until finalize.
gboolean chunked_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  return g_input_stream_close(chunked_of(stream)->inner, cancellable, error);
}

// Drops the reference taken in chunked and frees the buffer. Both steps accept the null pointers
// that chunked_stream_init leaves.
void chunked_stream_finalize(GObject* object) {
  ChunkedStream* s = chunked_of(object);
  g_clear_object(&s->inner);
  delete s->buffer;
  G_OBJECT_CLASS(chunked_stream_parent_class)->finalize(object);
}

void chunked_stream_class_init(ChunkedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = chunked_stream_finalize;
  GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
  stream->read_fn = chunked_read;
  // Without this override GInputStream would run read_fn on a worker thread for each small read,
  // even when the bytes are already in the buffer.
  stream->read_async = chunked_read_async;
  stream->read_finish = chunked_read_finish;
  stream->close_fn = chunked_close;
}

void chunked_stream_init(ChunkedStream* self) {
  self->inner = nullptr;
  self->buffer = nullptr;
  self->start = self->end = 0;
}

// A new reference that reads `inner` (which it refs; `length` bytes, -1 when unknown) in
// message-sized pieces.
GInputStream* chunked(GInputStream* inner, gint64 length) {
  ChunkedStream* s = chunked_of(g_object_new(chunked_stream_get_type(), nullptr));
  s->inner = G_INPUT_STREAM(g_object_ref(inner));
  // The buffer is no larger than the body: 500 bytes get a buffer of 500, while 5 MiB or an
  // unknown length get 1 MiB. An empty body still gets 1 byte, because a read into a buffer of
  // size 0 would not ask the inner stream for anything.
  const gsize fill = length < 0 ? kFill : std::clamp<gsize>(static_cast<gsize>(length), 1, kFill);
  s->buffer = new std::vector<char>(fill);
  return G_INPUT_STREAM(s);
}

// Answers the request with the given status, headers and body. The body is only borrowed: the
// wrapper takes its own reference, and the caller still has to drop the one it holds.
void finish(WebKitURISchemeRequest* request, int status, const std::string& reason, const std::string& content_type,
            const std::map<std::string, std::string>& headers, GInputStream* body, gint64 length) {
  GInputStream* stream = chunked(body, length);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  // The response keeps the stream alive from here on.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Moves the string to the heap and lets the GBytes delete it with its last reference, so the bytes
// outlive this call without being copied into a second buffer. The returned reference belongs to
// the caller.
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
  // The slash after the host is part of the test; without it a longer host name that merely begins
  // with "localhost" would pass.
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
  // Size and type are taken before the body is moved out, because the size of a moved-from string
  // is not reliable.
  const auto length = static_cast<gint64>(served->body.size());
  const std::string type = served->content_type;
  GInputStream* stream = memory_stream(std::move(served->body));
  finish(request, 200, "OK", type, headers, stream, length);
  g_object_unref(stream);
}

// The origin our pages are served from: the only one that may read local files by script.
std::string page_origin() {
  if (!run_options().development) return "app://localhost";
  std::string dev = run_options().dev_url;
  if (auto at = dev.find("://"); at != std::string::npos) {
    if (auto slash = dev.find('/', at + 3); slash != std::string::npos) dev.resize(slash);
  }
  return dev;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
  }
  // The view points into range, which lives until the end of this function.
  auto answer = asset_protocol::serve(uri ? uri : "", range ? std::optional<std::string_view>(*range) : std::nullopt,
                                      file_scope(), page_origin());
  if (answer.status >= 400) log::debug(kTarget, "asset {} answered {}", uri ? uri : "", answer.status);
  GInputStream* stream = nullptr;
  // An answer that names a file is streamed from disk; otherwise its body is already in memory. If
  // the file cannot be opened, the request fails with the GIO error and no response is sent.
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

// The one server of the process, held in a function-local static that is empty until
// register_schemes fills it.
std::unique_ptr<MediaServer>& media_server() {
  static std::unique_ptr<MediaServer> server;
  return server;
}
}  // namespace

// Gives an empty string while no server is running. The static keeps the returned reference valid
// in that case too.
const std::string& media_base_url() {
  static const std::string none;
  return media_server() ? media_server()->base_url() : none;
}

// Has to run before a view on this context loads its first page, since the schemes are unknown to
// WebKit until then.
void register_schemes(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "asset"}) {
    // Secure keeps these schemes from counting as mixed content, and CORS-enabled lets a page on
    // one of them make cross-origin requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  prepare_bridge(context);
  // A second call keeps the running server, so the address given by media_base_url does not change
  // under pages that already use it.
  if (!media_server()) media_server() = MediaServer::start(file_scope(), page_origin());
}

}  // namespace lumetra::platform::gtk
