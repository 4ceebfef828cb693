#pragma once
// Local files for <video> and <audio>. WebKitGTK's media player only streams http(s) and blob
// addresses (a custom scheme such as asset: is refused before any request), so local media is
// served over loopback HTTP instead: 127.0.0.1 only, a random secret per process as the first
// path segment, the same file scope and Range requests exactly as the asset scheme has them.
//
// URL: "http://127.0.0.1:<port>/<secret>/<percent-encoded absolute path>".
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_scope.h"

namespace lumetra::platform {

class MediaServer {
 public:
  struct Limits {
    // Beyond this many connections the oldest is closed (an idle one first): a player reconnects,
    // so a fresh request is always served.
    std::size_t max_connections = 64;
    // Waiting for a request, first or next.
    std::chrono::milliseconds idle{15000};
    // One piece of an answer that the peer does not take.
    std::chrono::milliseconds write{30000};
  };

  // Listens at once on an ephemeral loopback port and serves on its own thread; empty on failure.
  // `scope` must outlive the server; `origin` is the page origin allowed to read answers by script.
  static std::unique_ptr<MediaServer> start(const FileScope& scope, std::string origin, Limits limits);
  static std::unique_ptr<MediaServer> start(const FileScope& scope, std::string origin = "app://localhost");
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>/<secret>/": a path, percent-encoded as one segment, follows.
  const std::string& base_url() const;
  unsigned short port() const;
  std::size_t open_connections() const;

  struct Impl;

 private:
  explicit MediaServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra::platform
