#pragma once
// Script files a user picks: plain text, current Word (.docx) and legacy Word (.doc) documents.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/messages.h"

namespace lumetra::project {

Outcome<std::string> read_script_source_text(std::string_view path);
// The body text of word/document.xml: a line feed per paragraph end, tags removed, the five
// named entities decoded in one pass, numeric references kept.
std::string docx_body_text(std::string_view xml);
std::vector<std::string> source_file_extensions_or_default(const std::optional<std::vector<std::string>>& extensions);
std::string script_file_filter_label_or_default(std::string_view title, const std::optional<std::string>& label);
// Shows the file dialog (blocking; call off the main thread). Empty: cancelled.
Outcome<std::optional<std::string>> select_script_source_file(std::string_view title, std::string_view label,
                                                              const std::vector<std::string>& extensions);

}  // namespace lumetra::project
