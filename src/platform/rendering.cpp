/*
 * Scans the directory for a name starting with renderD; a missing or unreadable directory ends the
 * loop as false.
 */
#include "platform/rendering.h"

#include <system_error>

namespace lumetra::platform {

bool gpu_render_node_present(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace lumetra::platform
