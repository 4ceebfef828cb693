/*
 * Runs the module state commands through ProjectEnv and checks their answers together with the
 * files under the project's .lumetra/workspace folder. A project has to be created first, because
 * both commands look it up by id. The second test puts a link in place of that folder and shows
 * that neither command follows it out of the project.
 */
#include <gtest/gtest.h>

#include "project_env.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

TEST(ModuleState, ReadWriteAndKeys) {
  ProjectEnv env;
  const std::string id = env.create("State");
  const auto folder = env.root() / "State/.lumetra";
  EXPECT_EQ(env.ok("read_project_module_state", {{"projectId", id}, {"moduleKey", "scene_notes"}}), Json(nullptr));
  // Reading a key that was never written answers null and must not create the folder as a side
  // effect.
  EXPECT_FALSE(fs::exists(folder));

  const Json payload = Json::parse(R"({"b":1,"a":[true,null,"文"]})");
  EXPECT_EQ(env.ok("write_project_module_state", {{"projectId", id}, {"moduleKey", " scene_notes "}, {"payload", payload}}), Json(true));
  EXPECT_EQ(read_file(folder / "workspace/scene_notes.json"), util::dump_pretty(payload));
  EXPECT_EQ(env.ok("read_project_module_state", {{"projectId", id}, {"moduleKey", "scene_notes"}}), payload);
  // A stored null is a real file holding null, yet it reads back like a key never written.
  env.ok("write_project_module_state", {{"projectId", id}, {"moduleKey", "n-1"}, {"payload", nullptr}});
  EXPECT_EQ(read_file(folder / "workspace/n-1.json"), "null");
  EXPECT_EQ(env.ok("read_project_module_state", {{"projectId", id}, {"moduleKey", "n-1"}}), Json(nullptr));

  for (const std::string bad : {"a.b", "a/b", "a b", "模块", "../x"}) {
    EXPECT_EQ(env.err("read_project_module_state", {{"projectId", id}, {"moduleKey", " " + bad}}), "非法模块标识: " + bad);
  }
  EXPECT_EQ(env.err("write_project_module_state", {{"projectId", id}, {"moduleKey", "  "}, {"payload", 1}}), "模块标识不能为空");
  // Project and key are both wrong here; the project is looked up first, so its error wins.
  EXPECT_EQ(env.err("read_project_module_state", {{"projectId", "nope"}, {"moduleKey", "a.b"}}), "项目不存在: nope");
  write_file(folder / "workspace/broken.json", "{");
  EXPECT_TRUE(env.err("read_project_module_state", {{"projectId", id}, {"moduleKey", "broken"}}).starts_with("读取模块状态失败: JSON 解析错误: "));
}

TEST(ModuleState, ALinkedStateFolderLeadingOutsideIsRefused) {
  ProjectEnv env;
  const std::string id = env.create("Linked");
  const auto outside = env.home().path() / "outside";
  write_file(outside / "workspace/notes.json", R"({"secret":1})");
  fs::create_directory_symlink(outside, env.root() / "Linked/.lumetra");
  const std::string refused = "相对路径非法: .lumetra/workspace/notes.json";
  EXPECT_EQ(env.err("read_project_module_state", {{"projectId", id}, {"moduleKey", "notes"}}), refused);
  EXPECT_EQ(env.err("write_project_module_state", {{"projectId", id}, {"moduleKey", "notes"}, {"payload", 2}}), refused);
  // The refused write must leave the outside file as it was.
  EXPECT_EQ(read_file(outside / "workspace/notes.json"), R"({"secret":1})");
}

}  // namespace
}  // namespace lumetra::project
