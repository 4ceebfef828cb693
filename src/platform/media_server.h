#pragma once
// Local files for <video> and <audio>. WebKitGTK's media player only streams http(s) and blob
// addresses (a custom scheme such as asset: is refused before any request), so local media is
// served over loopback HTTP instead: 127.0.0.1 only, a random secret per process as the first
// path segment, the asset scope and Range requests exactly as the asset scheme has them.
//
// URL: "http://127.0.0.1:<port>/<secret>/<percent-encoded absolute path>".
#include <memory>
#include <string>
#include <vector>

namespace lumetra::platform {

class MediaServer {
 public:
  // Listens at once on an ephemeral loopback port and serves on its own thread; empty on failure.
  static std::unique_ptr<MediaServer> start(std::vector<std::string> scope);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  // "http://127.0.0.1:<port>/<secret>/": a path, percent-encoded as one segment, follows.
  const std::string& base_url() const;
  unsigned short port() const;

  struct Impl;

 private:
  explicit MediaServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra::platform
