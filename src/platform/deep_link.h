#pragma once
// Registers the edition's URL scheme with the desktop: a .desktop entry that names the application
// as the handler of x-scheme-handler/<scheme>. Nothing in the program acts on an opened link.
#include <filesystem>
#include <string>

#include "error.h"

namespace lumetra::platform::deep_link {

std::filesystem::path handler_entry_file(const std::string& scheme);
std::string handler_entry_text(const std::string& product_name, const std::string& executable, const std::string& scheme);
// Writes the entry when it is missing or differs; failures are the caller's to log.
VoidResult register_scheme(const std::string& product_name, const std::string& scheme);

}  // namespace lumetra::platform::deep_link
