#include <gtest/gtest.h>

#include "platform/rendering.h"
#include "support/test_home.h"

namespace fs = std::filesystem;

// Only a render node counts: a display-only card node, or no folder at all, means drawing on the CPU.
TEST(Rendering, GpuOnlyWithARenderNode) {
  lumetra::testing::TestHome home;
  const fs::path dri = home.path() / "dri";
  EXPECT_FALSE(lumetra::platform::gpu_render_node_present(dri));
  lumetra::testing::write_file(dri / "card0", "");
  EXPECT_FALSE(lumetra::platform::gpu_render_node_present(dri));
  lumetra::testing::write_file(dri / "renderD128", "");
  EXPECT_TRUE(lumetra::platform::gpu_render_node_present(dri));
}
