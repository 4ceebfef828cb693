#pragma once
// The one error type of the back end. Errors are values: fallible functions answer Result<T>.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace lumetra {

class AppError {
 public:
  enum class Kind { Io, IoContext, Json, JsonSerialize, Lock, Message, HttpStatus, Localized, Database };

  static AppError io(const std::filesystem::path& path, std::error_code source);
  static AppError io(const std::filesystem::path& path, std::string source_text);
  static AppError io_context(std::string context, std::error_code source);
  static AppError io_context(std::string context, std::string source_text);
  static AppError json(const std::filesystem::path& path, std::string source);
  static AppError json_serialize(std::string source);
  static AppError poisoned_lock();
  static AppError lock(std::string text);
  static AppError message(std::string text);
  static AppError http_status(std::uint16_t status, std::string body);
  // Picks the edition's member of the pair now; the other text is dropped.
  static AppError localized(std::string_view key, std::string_view zh, std::string_view en);
  static AppError localized_in(bool english, std::string_view key, std::string_view zh, std::string_view en);
  static AppError database(std::string text);

  Kind kind() const { return kind_; }
  // Io/Json: the path; IoContext: the context; Lock/Message/Database: the text; Localized: the message.
  const std::string& text() const { return text_; }
  // Io/IoContext/Json/JsonSerialize: the inner error's text; HttpStatus: the body.
  const std::string& source() const { return source_; }
  const std::string& key() const { return key_; }
  std::uint16_t status() const { return status_; }

  // Chinese display text, the same in every edition.
  std::string display() const;
  // What a person sees: the display text, or a short English text per kind in an English edition.
  std::string user_message() const;
  std::string user_message_in(bool english) const;
  // Kind name and fields, for start-up diagnostics.
  std::string debug() const;

 private:
  AppError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_;
  std::string source_;
  std::string key_;
  std::uint16_t status_ = 0;
};

template <class T>
using Result = std::expected<T, AppError>;
using VoidResult = std::expected<void, AppError>;

// Display form of a path: invalid UTF-8 replaced.
std::string display_path(const std::filesystem::path& path);

// The operating system's wording of an error code ("No such file or directory (os error 2)").
std::string os_error_text(std::error_code ec);

}  // namespace lumetra
