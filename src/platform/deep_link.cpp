/*
 * Builds a desktop entry for a URL scheme and writes it to the user's applications folder.
 * register_scheme ties the steps together: it finds the running executable, forms the text and
 * writes only if the file on disk differs.
 */
#include "platform/deep_link.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config.h"
#include "util/unicode.h"

namespace lumetra::platform::deep_link {

namespace fs = std::filesystem;

namespace {
// Two layers of unescaping apply to Exec, the entry's string rules and then its quoting rules, so
// "$" is written with two backslashes before it. "%" is doubled because a single one starts a
// field code such as %u. Line breaks are dropped, as they would end the key.
std::string exec_quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    if (c != '\n' && c != '\r') out += c;
  }
  return out + "\"";
}

std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}
}  // namespace

fs::path handler_entry_file(const std::string& scheme) {
  const auto base = config::platform_data_dir().value_or(config::resolve_home_dir() / ".local" / "share");
  return base / "applications" / (util::ascii_lower(scheme) + "-url-handler.desktop");
}

std::string handler_entry_text(const std::string& product_name, const std::string& executable, const std::string& scheme) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + one_line(product_name) +
         "\nExec=" + exec_quoted(executable) + " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" +
         one_line(scheme) + ";\n";
}

VoidResult register_scheme(const std::string& product_name, const std::string& scheme) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(AppError::io("/proc/self/exe", ec));
  const fs::path file = handler_entry_file(scheme);
  const std::string text = handler_entry_text(product_name, util::to_valid_utf8(exe.string()), scheme);
  std::ifstream in(file, std::ios::binary);
  std::ostringstream current;
  current << in.rdbuf();
  // A missing file leaves the stream failed, so it counts as different and is written.
  if (in && current.str() == text) return {};
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(AppError::io(file.parent_path(), ec));
  return config::atomic_write(file, text);
}

}  // namespace lumetra::platform::deep_link
