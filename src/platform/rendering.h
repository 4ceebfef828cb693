#pragma once
// How the web view draws its pages.
#include <filesystem>

namespace lumetra::platform {

/**
 * Whether the machine has a GPU render node (`renderD*` in `dri`). Without one, OpenGL is drawn on
 * the CPU: composited pages then redraw the whole window for every animated frame (a progress
 * spinner costs about a core), while painting without compositing redraws only what changed.
 */
bool gpu_render_node_present(const std::filesystem::path& dri = "/dev/dri");

}  // namespace lumetra::platform
