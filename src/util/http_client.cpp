/*
 * Runs HTTP requests on one worker thread per Client, driven by a libcurl multi handle.
 * Client::start queues a Transfer under the mutex and wakes the worker, which configures the
 * transfer, moves it to the active map and lets curl call back into it for headers, body and
 * progress. When a transfer ends it is detached, turned into a Response or an Error, and handed to
 * its done callback on the worker thread. Only the pending queue and the stopping flag are shared
 * between threads under the mutex; the active map belongs to the worker. Client::perform is the
 * blocking form of the same path.
 */
#include "util/http_client.h"

#include "crash_reporting.h"
#include "util/unicode.h"

#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <curl/curl.h>

namespace lumetra::util::http {

namespace {

// curl_global_init has to run before other curl calls and once per process, however many clients
// are created.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds only A to Z, so the result does not depend on the locale; bytes above 127 must match
// exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The result is a view into the argument and lives no longer than the text behind it.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Names match without regard to case and the first match wins; to see repeated headers such as
// Set-Cookie, a caller has to walk the list itself.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    case Method::Head: return "HEAD";
  }
  // Reached only by a value outside the enumeration.
  return "GET";
}

// A status outside the table, for example 599, gives an empty phrase.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

// One request with its curl handle, its callbacks and what has arrived so far. curl keeps raw
// pointers to this object and to its request data, so it must stay at one address; the queue and
// the map therefore move a unique_ptr and never the object itself.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  Request request;
  std::function<void(Outcome)> done;
  Response response;
  // Status and headers of the block being received. A redirect or an informational answer fills
  // them too, so they reach the response only through finish_head.
  long block_status = 0;
  Headers block_headers;
  // Set once a connection is ready for the request and never cleared; make_error uses it to tell
  // connection failures from later ones.
  bool connected = false;
  bool head_done = false;
  // Marks an end caused on this side: cancellation, a size limit or a callback that returned
  // false.
  bool aborted = false;
  bool redirect_refused = false;
  bool too_large = false;
  std::uint64_t received = 0;
  std::FILE* out = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The handle must already be out of the multi handle here, which detach takes care of for active
  // transfers.
  ~Transfer() {
    if (header_list) curl_slist_free_all(header_list);
    if (easy) curl_easy_cleanup(easy);
    if (out) std::fclose(out);
  }

  // Takes the current block as the answer's head and offers it to on_head, at most once per
  // transfer; the flag also keeps trailers after the body from changing the response.
  void finish_head() {
    if (head_done) return;
    head_done = true;
    response.status = block_status;
    response.headers = block_headers;
    if (request.max_body_bytes > 0) {
      // Ends an oversized answer before its body is read: with a limit of 100, an announced 150
      // stops here and 100 passes. A missing or unreadable length passes as well, and on_write
      // then counts the real bytes.
      if (auto length = response.header("content-length")) {
        const auto announced = std::strtoull(length->c_str(), nullptr, 10);
        if (announced > request.max_body_bytes) too_large = aborted = true;
      }
    }
    if (!aborted && request.on_head && !request.on_head(response)) aborted = true;
  }

  // curl calls this once per header line, including the status line and the blank line that closes
  // a block. Returning less than size * n makes curl fail the transfer.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * n);
    const std::string_view trimmed = trim_ascii(line);
    if (trimmed.starts_with("HTTP/")) {
      // A status line opens a new block, so headers of an earlier redirect or 1xx answer are
      // dropped.
      t->block_headers.clear();
      t->block_status = 0;
      const auto sp = trimmed.find(' ');
      if (sp != std::string_view::npos) {
        // Takes the three characters after the first space: "HTTP/1.1 204 No Content" gives 204,
        // and "HTTP/2 200" works without a phrase.
        t->block_status = std::strtol(std::string(trimmed.substr(sp + 1, 3)).c_str(), nullptr, 10);
      }
    } else if (trimmed.empty()) {
      // End of one header block: the final one unless it is informational or a redirect we follow.
      const bool informational = t->block_status >= 100 && t->block_status < 200;
      bool redirect = false;
      if (t->request.follow_redirects && t->block_status >= 300 && t->block_status < 400) {
        for (const auto& [k, v] : t->block_headers) {
          if (iequals(k, "location")) redirect = true;
        }
      }
      if (redirect && t->request.same_origin_redirects && !t->redirect_stays_home()) {
        // Left apart from aborted on purpose: finish treats a refused redirect as a normal
        // response carrying the 3xx status, and as an error only if on_head declined it.
        t->redirect_refused = true;
        t->finish_head();
        return 0;  // ends the transfer here; finish() answers this head
      }
      if (!informational && !redirect) {
        t->finish_head();
        if (t->aborted) return 0;
      }
    } else {
      // Splits at the first colon only, so a value such as a time or a URL keeps its own colons.
      const auto colon = trimmed.find(':');
      if (colon != std::string_view::npos) {
        t->block_headers.emplace_back(std::string(trim_ascii(trimmed.substr(0, colon))),
                                      std::string(trim_ascii(trimmed.substr(colon + 1))));
      }
    }
    return size * n;
  }

  // Whether the Location of the current header block names the origin of the current request.
  bool redirect_stays_home() const {
    std::string location;
    for (const auto& [k, v] : block_headers)
      if (iequals(k, "location")) location = v;
    char* current = nullptr;
    // The effective URL follows earlier redirects, so each hop is compared with the one before it,
    // not with the first request. If it is unknown the redirect is refused.
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
    // Builds scheme|host|port in lower case, or an empty string if a part is missing. The default
    // port is filled in, so https without a port and https with port 443 compare equal, while a
    // change from https to http does not.
    auto origin_of = [](CURLU* u) {
      std::string out;
      for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* v = nullptr;
        if (curl_url_get(u, part, &v, part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0) != CURLUE_OK || !v) return std::string();
        out += ascii_lower(v);
        out += '|';
        curl_free(v);
      }
      return out;
    };
    CURLU* base = curl_url();
    CURLU* next = curl_url();
    bool same = false;
    // The next URL is first set to the current one, because curl then resolves a relative Location
    // such as /login against it; an absolute one replaces it.
    if (curl_url_set(base, CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(next, CURLUPART_URL, current, 0) == CURLUE_OK &&
        curl_url_set(next, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
      const std::string a = origin_of(base);
      same = !a.empty() && a == origin_of(next);
    }
    curl_url_cleanup(base);
    curl_url_cleanup(next);
    return same;
  }

  // Receives body bytes after curl has decoded them and passes them to on_data, the output file or
  // the in-memory body, in that order of preference. Returning less than the given total fails the
  // transfer.
  static size_t on_write(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = size * n;
    // Body bytes can come before any block was accepted as final, so on_head still gets its say
    // before the first chunk.
    if (!t->head_done) {
      t->finish_head();
      if (t->aborted) return 0;
    }
    if (t->request.cancel && t->request.cancel->is_cancelled()) {
      t->aborted = true;
      return 0;
    }
    // Counted before delivery, so the chunk that crosses the limit is not passed on: with a limit
    // of 100 and chunks of 60 and 50, only the first arrives.
    t->received += total;
    if (t->request.max_body_bytes > 0 && t->received > t->request.max_body_bytes) {
      t->too_large = t->aborted = true;
      return 0;
    }
    const std::string_view chunk(data, total);
    if (t->request.on_data) {
      if (total > 0 && !t->request.on_data(chunk)) {
        t->aborted = true;
        return 0;
      }
    } else if (t->out) {
      if (std::fwrite(data, 1, total, t->out) != total) return 0;
    } else {
      t->response.body.append(chunk);
    }
    return total;
  }

  // curl also calls this while no data flows; a nonzero return ends the transfer as aborted by
  // callback.
  static int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request.cancel && t->request.cancel->is_cancelled()) {
      t->aborted = true;
      return 1;
    }
    // Progress waits for the final head, so bytes of a followed redirect's body are not reported.
    // A total of 0 from curl means unknown and is passed as nullopt.
    if (t->request.on_progress && t->head_done) {
      std::optional<std::uint64_t> total;
      if (dltotal > 0) total = static_cast<std::uint64_t>(dltotal);
      t->request.on_progress(static_cast<std::uint64_t>(dlnow), total);
    }
    return 0;
  }

  // curl calls this when the connection is established but the request has not yet been sent.
  static int on_prereq(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
  }

  // Picks the phase from how far the transfer got. A timeout is Connect before the connection
  // stands, Timeout while waiting for the head and Read after it; timed_out is set in all three
  // cases.
  Error make_error(CURLcode code) const {
    Error e;
    e.curl_code = static_cast<int>(code);
    e.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    e.too_large = too_large;
    e.text = curl_easy_strerror(code);
    if (error_buffer[0] != '\0') {
      e.text += ": ";
      e.text += error_buffer;
    }
    // Checked first, so an answer over the size limit also has the phase Cancelled; callers tell
    // it apart by too_large.
    if (aborted || code == CURLE_ABORTED_BY_CALLBACK) {
      e.phase = ErrorPhase::Cancelled;
    } else if (head_done) {
      e.phase = ErrorPhase::Read;
    } else if (!connected) {
      switch (code) {
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
        case CURLE_WRITE_ERROR:
          e.phase = ErrorPhase::Request;
          break;
        default:
          e.phase = ErrorPhase::Connect;
      }
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      e.phase = ErrorPhase::Timeout;
    } else {
      e.phase = ErrorPhase::Request;
    }
    return e;
  }
};

// Owns the worker thread and everything it touches. Apart from construction and destruction, other
// threads only lock the mutex, append to pending and wake the multi handle.
struct Client::Impl {
  ClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> pending;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;
  bool stopping = false;
  std::thread worker;

  explicit Impl(ClientOptions o) : options(o) {
    global_init();
    multi = curl_multi_init();
    // Started last, when the multi handle and the other members that run uses are ready.
    worker = std::thread([this] {
      crash_reporting::install_thread_signal_stack();
      run();
    });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    // Ends the poll at once; the multi handle may be freed only after the join, since the worker
    // uses it until run returns. The destructor thus waits for the remaining done callbacks.
    curl_multi_wakeup(multi);
    worker.join();
    curl_multi_cleanup(multi);
  }

  // Frees the handle and closes any file before calling done, so the callback finds them released.
  // No lock is held here, which lets the callback call start.
  static void complete(std::unique_ptr<Transfer> t, Outcome outcome) {
    auto done = std::move(t->done);
    t.reset();
    if (done) done(std::move(outcome));
  }

  // Copies nothing that curl merely points to: the body, the error buffer and the callback data
  // all live in the Transfer and must outlast the handle.
  void setup(Transfer& t) {
    t.easy = curl_easy_init();
    CURL* e = t.easy;
    const Request& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    // Keeps curl from using signals for timeouts, which would not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Tries HTTP/2 over TLS only; plain http stays on HTTP/1.1.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    switch (r.method) {
      case Method::Get: curl_easy_setopt(e, CURLOPT_HTTPGET, 1L); break;
      case Method::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
      case Method::Post: curl_easy_setopt(e, CURLOPT_POST, 1L); break;
      // Replaces only the verb; a body, if there is one, comes from the POSTFIELDS below.
      case Method::Put: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT"); break;
      case Method::Delete: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
    }
    if (r.body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
      // The explicit size lets a body contain zero bytes; curl would otherwise measure it with
      // strlen.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    } else if (r.method == Method::Post) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
      // A POST without a body needs an explicit size of zero, or curl would wait for data from its
      // read callback.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    bool has_expect = false;
    for (const auto& [k, v] : r.headers) {
      if (iequals(k, "expect")) has_expect = true;
      // curl's notation for a header without a value is a trailing semicolon: X-Test with an empty
      // value becomes "X-Test;". With a colon and nothing after it, curl would drop the header.
      const std::string line = v.empty() ? k + ";" : k + ": " + v;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    if (!has_expect) t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);

    // A positive value in the request beats the client's. With 0 in the request and 30000 ms in
    // the client, 30000 applies; if neither is positive, the whole transfer has no limit.
    const auto timeout = r.timeout.count() > 0 ? r.timeout : options.timeout;
    if (timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    const auto connect = r.connect_timeout.count() > 0 ? r.connect_timeout : options.connect_timeout;
    if (connect.count() > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    if (r.low_speed_time.count() > 0) {
      // Ends a transfer that stays below this many bytes per second for low_speed_time. The floor
      // of 1 still catches a stalled connection, as a limit of 0 would switch the check off.
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, r.low_speed_bytes > 0 ? r.low_speed_bytes : 1L);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.low_speed_time.count()));
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Progress calls are off by default, and without them cancellation would not be seen in
    // on_progress.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Transfer::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  }

  // Runs on the worker. The queue is swapped out under the lock and handled without it, so start
  // never waits for file or curl work and a failing transfer's callback may queue a new one.
  void add_pending() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(pending);
    }
    for (auto& t : batch) {
      if (t->request.output_file) {
        t->out = std::fopen(t->request.output_file->c_str(), "wb");
        if (!t->out) {
          Error err{ErrorPhase::Request, "cannot open output file " + t->request.output_file->string(), 0, false};
          complete(std::move(t), std::unexpected(std::move(err)));
          continue;
        }
      }
      setup(*t);
      // Read before the move below empties t.
      CURL* easy = t->easy;
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        Error err{ErrorPhase::Request, "could not start the transfer", 0, false};
        complete(std::move(t), std::unexpected(std::move(err)));
        continue;
      }
      active.emplace(easy, std::move(t));
    }
  }

  // Takes a transfer out of both the map and the multi handle, as curl requires before the easy
  // handle is cleaned up. Gives null for a handle that is not active.
  std::unique_ptr<Transfer> detach(CURL* easy) {
    auto it = active.find(easy);
    if (it == active.end()) return nullptr;
    auto t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, easy);
    return t;
  }

  // Expects a detached transfer and ends it with one call to complete on each path.
  void finish(std::unique_ptr<Transfer> t, CURLcode code) {
    if (t->out) {
      // Closed first, so buffered bytes are flushed before done can read the file, and the removal
      // below does not act on an open one.
      std::fclose(t->out);
      t->out = nullptr;
    }
    if (t->redirect_refused && !t->aborted) {
      long status = t->response.status;
      char* url = nullptr;
      if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) t->response.effective_url = url;
      t->response.status = status;
      Response response = std::move(t->response);
      complete(std::move(t), std::move(response));
      return;
    }
    if (code != CURLE_OK || t->aborted) {
      // An abort that curl itself reported as success still has to become an error, hence the
      // substitute code.
      Error err = t->make_error(code == CURLE_OK ? CURLE_ABORTED_BY_CALLBACK : code);
      if (t->request.output_file) {
        std::error_code ec;
        // A failed or cancelled download leaves no partial file; an error while removing it is
        // ignored.
        std::filesystem::remove(*t->request.output_file, ec);
      }
      complete(std::move(t), std::unexpected(std::move(err)));
      return;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    // No header block was accepted as final, so the last one seen is used with curl's own status.
    if (!t->head_done) {
      t->block_status = status;
      t->finish_head();
    }
    t->response.status = status;
    char* url = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) t->response.effective_url = url;
    Response response = std::move(t->response);
    complete(std::move(t), std::move(response));
  }

  // The worker loop: take new requests, end cancelled ones, let curl work, deliver finished ones,
  // then sleep until something happens.
  void run() {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      add_pending();
      // Cancelled transfers end now, even while no bytes arrive.
      std::vector<CURL*> cancelled;
      // Handles are collected first because detach erases from the map, which would invalidate
      // this iteration.
      for (auto& [easy, t] : active) {
        if (t->request.cancel && t->request.cancel->is_cancelled()) cancelled.push_back(easy);
      }
      for (CURL* easy : cancelled) {
        auto t = detach(easy);
        t->aborted = true;
        finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // Copied before detach, since removing the handle invalidates the message.
        const CURLcode code = msg->data.result;
        auto t = detach(msg->easy_handle);
        if (t) finish(std::move(t), code);
      }
      // Returns on socket activity, on a wakeup from start or the destructor, or after 50 ms. The
      // last case bounds how long a cancellation goes unnoticed on a silent connection.
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    // Shutting down: whatever is still open ends as cancelled.
    add_pending();
    std::vector<CURL*> all;
    for (auto& [easy, t] : active) all.push_back(easy);
    for (CURL* easy : all) {
      auto t = detach(easy);
      t->aborted = true;
      finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
    }
  }
};

Client::Client(ClientOptions options) : options_(options), impl_(std::make_unique<Impl>(options)) {}

// Defined here because destroying impl_ needs the complete Impl.
Client::~Client() = default;

// Returns at once; done runs later on the worker thread, so slow work in it holds up the client's
// other transfers.
void Client::start(Request request, std::function<void(Outcome)> done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->pending.push_back(std::move(t));
  }
  // Without this the new request could sit until the poll's 50 ms run out.
  curl_multi_wakeup(impl_->multi);
}

// Blocks until the worker delivers the outcome, so it must not be called from a done callback of
// the same client: the worker would wait for itself.
Outcome Client::perform(Request request) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  start(std::move(request), [promise](Outcome o) { promise->set_value(std::move(o)); });
  return future.get();
}

// Accepts only plain http and an exact host match, with any port: localhost:8080/x is reduced to
// localhost and passes, while localhost.example does not.
bool is_loopback_http_url(std::string_view url) {
  const std::string l = ascii_lower(url);
  if (!l.starts_with("http://")) return false;
  std::string_view rest = std::string_view(l).substr(7);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Text before an @ is user information, so localhost@other would really name the host other.
  if (rest.find('@') != std::string_view::npos) return false;
  std::string_view host = rest;
  if (host.starts_with("[")) {
    // An IPv6 host contains colons itself, so it is cut after the bracket: [::1]:8080 gives [::1].
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace lumetra::util::http
