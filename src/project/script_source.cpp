/*
 * Turns a chosen script file into UTF-8 text and supplies the defaults for the dialog that picks
 * it. The reader checks the path, then goes by the lower-cased extension: docx is unpacked and its
 * body XML stripped to text, doc is handed to the legacy converter, and anything else is read as
 * plain bytes. Failures come back as an Outcome with a Chinese and an English message plus a
 * detail. Invalid UTF-8 is repaired for plain and legacy files but rejected for docx.
 */
#include "project/script_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/host.h"
#include "project/file_access.h"
#include "project/legacy_word.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

std::string archive_error_text(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown archive error";
}

// Walks the archive entries in order until word/document.xml is the current one, then reads that
// entry's data to its end and passes it to docx_body_text. The unique_ptr frees the archive on
// each early return.
Outcome<std::string> read_docx(const std::string& path) {
  {
    // Opening the file once beforehand reports a missing permission or similar problem with its
    // system error, apart from the later failure to parse it as a ZIP archive.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
      return fail_with("读取 Word 文档失败", "Failed to read the Word document",
                       std::error_code(errno, std::generic_category()));
    }
    std::fclose(f);
  }
  std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return fail_with("解析 Word 文档失败", "Failed to parse the Word document", archive_error_text(a.get()));
  }
  archive_entry* entry = nullptr;
  // Stays true until one header has been read. A header error before that means the file could not
  // be parsed at all, while a later one is reported as a failure to reach the body.
  bool first = true;
  while (true) {
    const int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) {
      return fail_with("读取 Word 正文失败", "Failed to read the Word document body",
                       "specified file not found in archive");
    }
    // Codes below ARCHIVE_WARN are failures; a mere warning still leaves a usable entry, so the
    // search goes on.
    if (rc < ARCHIVE_WARN) {
      if (first) return fail_with("解析 Word 文档失败", "Failed to parse the Word document", archive_error_text(a.get()));
      return fail_with("读取 Word 正文失败", "Failed to read the Word document body", archive_error_text(a.get()));
    }
    first = false;
    const char* name = archive_entry_pathname(entry);
    if (name && std::string_view(name) == "word/document.xml") break;
  }
  std::string xml;
  char buf[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
    if (n < 0) {
      return fail_with("读取 Word 正文内容失败", "Failed to read the Word document body content",
                       archive_error_text(a.get()));
    }
    if (n == 0) break;
    xml.append(buf, static_cast<std::size_t>(n));
  }
  if (!util::is_valid_utf8(xml)) {
    return fail_with("读取 Word 正文内容失败", "Failed to read the Word document body content",
                     "stream did not contain valid UTF-8");
  }
  return docx_body_text(xml);
}

// The converter answers with one of three results: text, which is repaired to valid UTF-8; a start
// failure, reported with its own error; or a failed run. A failed run shows its trimmed error
// output, or the advice to convert the file when that output is empty.
Outcome<std::string> read_legacy_doc(const std::string& path) {
  auto result = legacy_word_converter().convert(path);
  if (auto* text = std::get_if<std::string>(&result)) return util::to_valid_utf8(*text);
  if (auto* ns = std::get_if<ConverterNotStarted>(&result)) {
    return fail_with("读取旧版 Word 文档失败", "Failed to read the legacy Word document", ns->error);
  }
  const auto& failed = std::get<ConverterFailed>(result);
  const auto err = util::trim_copy(util::to_valid_utf8(failed.stderr_text));
  if (!err.empty()) return fail_with("读取旧版 Word 文档失败", "Failed to read the legacy Word document", err);
  return fail("读取旧版 Word 文档失败，请先转为 .txt 或 .docx",
              "Failed to read the legacy Word document. Convert it to .txt or .docx first");
}

}  // namespace

// Works in three passes whose order matters. Paragraph ends must become line feeds before tags
// vanish, and tags must go before entities are decoded, or a decoded "<" would be taken for
// markup. For example, "<w:p>a &lt;b&gt;</w:p>" becomes "a <b>" and a line feed.
std::string docx_body_text(std::string_view xml) {
  // Paragraph ends become line feeds.
  std::string step;
  step.reserve(xml.size());
  for (std::size_t i = 0; i < xml.size();) {
    if (xml.compare(i, 6, "</w:p>") == 0) {
      step.push_back('\n');
      i += 6;
    } else {
      step.push_back(xml[i++]);
    }
  }
  // Every "<" with at least one character before the next ">" starts a tag.
  std::string bare;
  bare.reserve(step.size());
  for (std::size_t i = 0; i < step.size();) {
    // A literal "<>" and a "<" with no later ">" are kept as text.
    if (step[i] == '<' && i + 1 < step.size() && step[i + 1] != '>') {
      const auto close = step.find('>', i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    }
    bare.push_back(step[i++]);
  }
  // One pass: a decoded "&" never starts another entity.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(bare.size());
  for (std::size_t i = 0; i < bare.size();) {
    bool done = false;
    if (bare[i] == '&') {
      for (const auto& [entity, ch] : kEntities) {
        if (bare.compare(i, entity.size(), entity) == 0) {
          out.push_back(ch);
          i += entity.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out.push_back(bare[i++]);
  }
  return out;
}

// The path is trimmed first, and the trimmed form is used for the checks, the dispatch and the
// error details. stat follows symbolic links, so a link to a regular file is accepted.
Outcome<std::string> read_script_source_text(std::string_view raw_path) {
  const std::string path = util::trim_copy(raw_path);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    return fail_with("剧本文件不存在", "The script file does not exist", path);
  }
  if (!S_ISREG(st.st_mode)) return fail_with("剧本路径不是文件", "The script path is not a file", path);
  const std::string name = std::filesystem::path(path).filename().native();
  std::string ext;
  if (auto e = file_extension(name); e && util::is_valid_utf8(*e)) ext = util::ascii_lower(*e);
  if (ext == "docx") return read_docx(path);
  if (ext == "doc") return read_legacy_doc(path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail_with("读取剧本文件失败", "Failed to read the script file",
                     std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  // One read into a buffer of the file's size, left unfilled until read into; a file that grows
  // meanwhile is read to its end.
  int err = 0;
  // Fills the buffer until it is full, the file ends or a read fails. A short count thus means end
  // of file or an error, and err tells the two apart; interrupted reads are retried.
  auto read_into = [&](char* buf, std::size_t size) -> std::size_t {
    std::size_t filled = 0;
    while (filled < size) {
      const ssize_t n = ::read(fd, buf + filled, size - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    return filled;
  };
  std::string bytes;
  const std::size_t expected = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  // The count returned by read_into becomes the string's size, so a file that shrank since stat
  // leaves no unfilled tail.
  bytes.resize_and_overwrite(expected, read_into);
  // A short first read already reached the end. Otherwise the file may have grown, or stat gave
  // size 0, so blocks are appended until one comes back partly filled.
  if (err == 0 && bytes.size() == expected) {
    char more[64 * 1024];
    while (err == 0) {
      const std::size_t n = read_into(more, sizeof more);
      bytes.append(more, n);
      if (n < sizeof more) break;
    }
  }
  ::close(fd);
  if (err != 0) {
    return fail_with("读取剧本文件失败", "Failed to read the script file", std::error_code(err, std::generic_category()));
  }
  if (util::is_valid_utf8(bytes)) return bytes;
  return util::to_valid_utf8(bytes);
}

// Normalises the caller's list and keeps its order: " .DOCX" becomes "docx", a repeat is skipped,
// and "tar.gz" is dropped because of its inner dot. If nothing usable remains, or no list was
// given, the three supported types are used.
std::vector<std::string> source_file_extensions_or_default(const std::optional<std::vector<std::string>>& extensions) {
  std::vector<std::string> out;
  if (extensions) {
    for (const auto& raw : *extensions) {
      std::string_view e = util::trim(raw);
      while (!e.empty() && e.front() == '.') e.remove_prefix(1);
      if (e.empty()) continue;
      std::string lower = util::ascii_lower(e);
      bool ok = true;
      for (unsigned char c : lower) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) ok = false;
      }
      if (!ok || std::find(out.begin(), out.end(), lower) != out.end()) continue;
      out.push_back(std::move(lower));
    }
  }
  if (out.empty()) out = {"txt", "doc", "docx"};
  return out;
}

std::string script_file_filter_label_or_default(std::string_view title, const std::optional<std::string>& label) {
  if (label) return *label;
  // An explicit label wins, even an empty one. Without it, one non-ASCII byte in the title selects
  // the Chinese label.
  for (unsigned char c : title) {
    if (c >= 0x80) return "剧本文件 (*.txt *.doc *.docx)";
  }
  return "Script files (*.txt *.doc *.docx)";
}

// Three endings are kept apart: a failure when no dialog host exists or the chosen path is empty,
// a successful empty optional when the user cancels, and otherwise the path as valid UTF-8.
Outcome<std::optional<std::string>> select_script_source_file(std::string_view title, std::string_view label,
                                                              const std::vector<std::string>& extensions) {
  auto* dialogs = platform::host().dialogs;
  if (!dialogs) return fail_with("打开文件浏览器失败", "Failed to open the file browser", "no dialog host");
  platform::FileDialogOptions options;
  options.title = std::string(title);
  options.filters.push_back(platform::FileFilter{std::string(label), extensions});
  auto chosen = dialogs->pick_file(options);
  if (!chosen) return std::optional<std::string>{};
  if (chosen->empty()) return fail("无法读取所选文件路径", "Unable to read the selected file path");
  return std::optional<std::string>(util::to_valid_utf8(*chosen));
}

}  // namespace lumetra::project
