#pragma once
// The converter that turns a legacy Word (.doc) document into plain text. It stands where a system
// text converter would be; ours reads the Word 97-2003 binary format itself.
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace lumetra::project {

struct ConverterNotStarted {
  std::string error;
};
struct ConverterFailed {
  std::string stderr_text;  // may be empty
};
using ConverterResult = std::variant<std::string, ConverterNotStarted, ConverterFailed>;

class LegacyWordConverter {
 public:
  virtual ~LegacyWordConverter() = default;
  virtual ConverterResult convert(const std::filesystem::path& path) = 0;
};

// The converter in use (the built-in reader unless a test installs another).
LegacyWordConverter& legacy_word_converter();
void set_legacy_word_converter(std::shared_ptr<LegacyWordConverter> converter);

// Text of the main document of a Word 97-2003 file held in memory; an error text when the bytes are
// not such a file.
std::variant<std::string, std::string> word97_document_text(std::string_view file_bytes);

}  // namespace lumetra::project
