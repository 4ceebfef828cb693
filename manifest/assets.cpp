/*
 * Answers requests for the front end from Brotli-compressed files held in memory. serve resolves
 * the request path to a record, decompresses it, derives the content type and, for pages, adds a
 * security policy carrying that page's script hashes. The table is only read, and each request
 * decompresses its file anew.
 */
#include "assets.h"

#include <brotli/decode.h>

#include "app_manifest.h"

namespace lumetra::manifest {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
  for (const auto& r : records)
    if (r.path == path) return &r;
  return nullptr;
}

// For "settings?tab=1" this tries "/settings", "/settings.html", "/settings/index.html" and then
// "/index.html". An unknown path therefore gets the start page, and null comes back only when the
// table has no "/index.html".
const EmbeddedAsset* EmbeddedAssetTable::resolve(std::string_view request) const {
  std::string path(request);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  while (path.size() > 1 && path[1] == '/') path.erase(0, 1);
  if (auto* r = find(path)) return r;
  if (auto* r = find(path + ".html")) return r;
  if (auto* r = find(path + (path.ends_with('/') ? "index.html" : "/index.html"))) return r;
  return find("/index.html");
}

// The page must be given as its record path, such as "/index.html", not as the path requested.
// Hashes shared by all pages come first.
std::vector<std::string> EmbeddedAssetTable::script_hashes_for(std::string_view page) const {
  std::vector<std::string> out(global_script_hashes.begin(), global_script_hashes.end());
  for (const auto& p : page_script_hashes)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

std::optional<std::string> decompress(std::string_view compressed) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return std::nullopt;
  std::string out;
  const auto* in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t avail_in = compressed.size();
  uint8_t buf[65536];
  BrotliDecoderResult r;
  do {
    // The output space is renewed each round, while the decoder itself advances in and avail_in.
    // An output of 150000 bytes is appended as 65536, 65536 and 18928.
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(s, &avail_in, &in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  // All input was handed over at once, so a decoder still asking for more means truncated data,
  // which fails just as corrupt data does.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  // "app.min.JS" gives "js" after lowering; a path without a dot gives an empty extension and ends
  // at the generic binary type.
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff") return "font/woff";
  if (ext == "woff2") return "font/woff2";
  if (ext == "ttf") return "font/ttf";
  if (ext == "wasm") return "application/wasm";
  if (ext == "txt") return "text/plain";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve(const EmbeddedAssetTable& table, std::string_view request_path,
                                 std::string_view configured_policy) {
  const EmbeddedAsset* record = table.resolve(request_path);
  if (!record) return std::nullopt;
  auto body = decompress(record->compressed);
  if (!body) return std::nullopt;
  ServedAsset out;
  // Typed by the record found, not by the request, so "/settings" answered from "/settings.html"
  // is still sent as HTML.
  out.content_type = std::string(content_type_for(record->path));
  if (out.content_type == "text/html" || out.content_type == "text/javascript" || out.content_type == "text/css") {
    out.content_type += ";charset=utf-8";
  }
  out.body = std::move(*body);
  if (record->path.ends_with(".html")) {
    // No style hashes are passed: browsers ignore 'unsafe-inline' in a directive that carries a
    // hash, so adding one would block the inline styles the configured policy permits.
    out.security_policy = page_security_policy(configured_policy, table.script_hashes_for(record->path), {});
  }
  return out;
}

}  // namespace lumetra::manifest
