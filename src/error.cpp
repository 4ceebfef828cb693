/*
 * Builds and renders the back end's error value. Each factory sets a kind and fills only the
 * fields that kind uses, and the three renderers switch on the kind to decide which of those
 * fields appear. The constructor is private, so outside code has to start from a factory.
 * Overloads taking an error_code turn it into text at once, so the finished error holds strings
 * and a status but no live error code. The edition's language matters in two places: when a
 * localized error is created and when a message for the user is asked for.
 */
#include "error.h"

#include <fmt/format.h>

#include "distribution.h"
#include "util/unicode.h"

namespace lumetra {

std::string display_path(const std::filesystem::path& path) {
  return util::to_valid_utf8(path.native());
}

std::string os_error_text(std::error_code ec) {
  // Only in these two categories is the number an operating system or errno value. A library's own
  // category would make "os error" misleading, so it gets its message alone.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  }
  return ec.message();
}

AppError AppError::io(const std::filesystem::path& path, std::error_code source) {
  // Passes on to the text overload, so both forms of an Io error store their fields the same way.
  return io(path, os_error_text(source));
}

AppError AppError::io(const std::filesystem::path& path, std::string source_text) {
  AppError e(Kind::Io);
  e.text_ = display_path(path);
  e.source_ = std::move(source_text);
  return e;
}

AppError AppError::io_context(std::string context, std::error_code source) {
  return io_context(std::move(context), os_error_text(source));
}

AppError AppError::io_context(std::string context, std::string source_text) {
  AppError e(Kind::IoContext);
  e.text_ = std::move(context);
  e.source_ = std::move(source_text);
  return e;
}

AppError AppError::json(const std::filesystem::path& path, std::string source) {
  AppError e(Kind::Json);
  e.text_ = display_path(path);
  e.source_ = std::move(source);
  return e;
}

AppError AppError::json_serialize(std::string source) {
  AppError e(Kind::JsonSerialize);
  // There is no path to report here, so text_ stays empty and the renderers of this kind read
  // source_ alone.
  e.source_ = std::move(source);
  return e;
}

// Shares Kind::Lock with the general factory, so a caller can tell the two apart only by the text.
AppError AppError::poisoned_lock() { return lock("poisoned lock: another task failed inside"); }

AppError AppError::lock(std::string text) {
  AppError e(Kind::Lock);
  e.text_ = std::move(text);
  return e;
}

AppError AppError::message(std::string text) {
  AppError e(Kind::Message);
  e.text_ = std::move(text);
  return e;
}

AppError AppError::http_status(std::uint16_t status, std::string body) {
  AppError e(Kind::HttpStatus);
  e.status_ = status;
  // The response body travels in source_. It shows up in display() and debug(), but not in the
  // English user message.
  e.source_ = std::move(body);
  return e;
}

AppError AppError::localized(std::string_view key, std::string_view zh, std::string_view en) {
  // The language is settled here, at creation; rendering the error later cannot switch it.
  return localized_in(distribution::is_english(), key, zh, en);
}

AppError AppError::localized_in(bool english, std::string_view key, std::string_view zh, std::string_view en) {
  AppError e(Kind::Localized);
  e.key_ = std::string(key);
  e.text_ = std::string(english ? en : zh);
  return e;
}

AppError AppError::database(std::string text) {
  AppError e(Kind::Database);
  e.text_ = std::move(text);
  return e;
}

std::string AppError::display() const {
  // There is no default case, so a compiler that checks enum switches can point out a kind added
  // without a text. The return after the switch covers a value outside the enum.
  switch (kind_) {
    case Kind::Io: return fmt::format("IO 错误: {}: {}", text_, source_);
    case Kind::IoContext: return fmt::format("{}: {}", text_, source_);
    case Kind::Json: return fmt::format("JSON 解析错误: {}: {}", text_, source_);
    case Kind::JsonSerialize: return fmt::format("JSON 序列化失败: {}", source_);
    case Kind::Lock: return fmt::format("锁获取失败: {}", text_);
    case Kind::Message: return text_;
    case Kind::HttpStatus: return fmt::format("HTTP {}: {}", status_, source_);
    case Kind::Localized: return text_;
    case Kind::Database: return fmt::format("数据库错误: {}", text_);
  }
  return text_;
}

std::string AppError::user_message() const { return user_message_in(distribution::is_english()); }

std::string AppError::user_message_in(bool english) const {
  // The Chinese message is the full display text, inner error included. The English ones leave the
  // inner error out: status 404 with body "x" gives "HTTP 404: x" here and "HTTP request failed
  // with status 404" below.
  if (!english) return display();
  switch (kind_) {
    case Kind::Io: return fmt::format("I/O error: {}", text_);
    case Kind::IoContext: return "I/O operation failed";
    case Kind::Json: return fmt::format("Failed to parse JSON: {}", text_);
    case Kind::JsonSerialize: return "Failed to serialize JSON";
    case Kind::Lock: return "Failed to acquire a lock";
    case Kind::Message: {
      // A byte of 0x80 or more means the text is not plain ASCII, as with Chinese in UTF-8, so an
      // English reader gets a general sentence instead. "timeout" passes unchanged. The loop
      // variable must be unsigned, since a signed char would never reach 0x80.
      for (unsigned char c : text_) {
        if (c >= 0x80) return "Request failed";
      }
      return text_;
    }
    case Kind::HttpStatus: return fmt::format("HTTP request failed with status {}", status_);
    case Kind::Localized: return text_;
    case Kind::Database: return "Database error";
  }
  return text_;
}

// Doubled braces print as single ones, so status 404 with body "x" gives HttpStatus { status: 404,
// body: "x" }. Values are inserted without escaping, so a quote inside a text appears as it is.
std::string AppError::debug() const {
  switch (kind_) {
    case Kind::Io: return fmt::format("Io {{ path: \"{}\", source: \"{}\" }}", text_, source_);
    case Kind::IoContext: return fmt::format("IoContext {{ context: \"{}\", source: \"{}\" }}", text_, source_);
    case Kind::Json: return fmt::format("Json {{ path: \"{}\", source: \"{}\" }}", text_, source_);
    case Kind::JsonSerialize: return fmt::format("JsonSerialize {{ source: \"{}\" }}", source_);
    case Kind::Lock: return fmt::format("Lock(\"{}\")", text_);
    case Kind::Message: return fmt::format("Message(\"{}\")", text_);
    case Kind::HttpStatus: return fmt::format("HttpStatus {{ status: {}, body: \"{}\" }}", status_, source_);
    case Kind::Localized: return fmt::format("Localized {{ key: \"{}\", message: \"{}\" }}", key_, text_);
    case Kind::Database: return fmt::format("Database(\"{}\")", text_);
  }
  return text_;
}

}  // namespace lumetra
