// What a killed run leaves in a project goes when the project is next listed or opened; what a
// write of this run may still be on, and the member's own files, stay.
#include <gtest/gtest.h>

#include "config.h"
#include "project_env.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using lumetra::testing::write_file;

// Sweeps judge a leftover by its modification time. One hour back must be more than
// config::kLeftoverAge, while a file just written must count as fresh.
void age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

TEST(Leftovers, ListingAndOpeningSweepOnlyOldTemporariesOfOurOwn) {
  testing::ProjectEnv env;
  const std::string id = env.create("Left");
  const fs::path dir = env.root() / "Left";
  const fs::path old_save = dir / "assets/script/voice_scenes_out_part01.json.tmp.1765900000000000000-4242-0";
  const fs::path fresh_save = dir / "assets/script/voice_scenes_out_part02.json.tmp.1765900000000000001-4242-1";
  const fs::path member_file = dir / "assets/script/notes.tmp.txt";
  for (const auto& p : {old_save, fresh_save, member_file}) write_file(p, "x");
  age(old_save);
  // The member's file is made old as well, so only its name can save it: it has .tmp. in it, but
  // not the number tail that follows .json.tmp. in the saves.
  age(member_file);
  const fs::path old_staging = env.root() / ".creating-0123456789abcdef";
  const fs::path fresh_staging = env.root() / ".creating-fedcba9876543210";
  write_file(old_staging / "project_config.json", "{}");
  write_file(fresh_staging / "project_config.json", "{}");
  // This comes after the write into the folder, which would set the folder's time to now again.
  age(old_staging);

  env.ok("list_projects", Json::object());
  EXPECT_FALSE(fs::exists(old_staging));
  EXPECT_TRUE(fs::exists(fresh_staging));
  EXPECT_TRUE(fs::exists(old_save)) << "listing sweeps only the root";

  // Opening by id sweeps inside the project, where listing left old_save alone.
  EXPECT_EQ(env.ok("get_project", Json{{"projectId", id}})["id"], id);
  EXPECT_FALSE(fs::exists(old_save));
  EXPECT_TRUE(fs::exists(fresh_save));
  EXPECT_TRUE(fs::exists(member_file));
}

TEST(Leftovers, ConcatListsLiveInOurTemporaryFolderAndOldOnesGoAtStart) {
  lumetra::testing::TestHome home;
  const fs::path ours = config::app_temp_dir();
  const fs::path old_list = ours / "lumetra-concat-AbC123.txt";
  const fs::path fresh_list = ours / "lumetra-concat-XyZ789.txt";
  const fs::path other = ours / "lumetra-concat-notes.md";
  for (const auto& p : {old_list, fresh_list, other}) write_file(p, "file 'a.mp4'\n");
  age(old_list);
  // This file has the lumetra-concat- prefix and is old, but ends in .md, so age and prefix alone
  // must not be enough for removal.
  age(other);
  config::remove_stale_app_temporaries(config::kLeftoverAge);
  EXPECT_FALSE(fs::exists(old_list));
  EXPECT_TRUE(fs::exists(fresh_list));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(ours.string().starts_with(home.config_dir().string()));
}

}  // namespace
}  // namespace lumetra::project
