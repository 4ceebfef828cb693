/*
 * Runs the settings commands against a temporary home and compares their output, errors and the
 * files they leave behind. Within a test, successive invocations share that home, so an earlier
 * save decides what a later one finds. Two further tests call the code directly: one checks how a
 * storage base maps to its projects folder, the other kills a forked writer repeatedly and checks
 * that the settings file still parses.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"
#include "settings.h"
#include "support/test_home.h"

namespace lumetra::settings {
namespace {

namespace fs = std::filesystem;
using lumetra::testing::invoke;
using lumetra::testing::read_file;
using lumetra::testing::TestHome;
using lumetra::testing::write_file;

// Compared as exact text, so key order, the absence of spaces and the explicit null are all part
// of the expectation.
constexpr const char* kDefaults =
    R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,"projectStorageDir":null})";

// Reading settings leaves settings.json uncreated and hands out defaults, yet the same call does
// write the .distribution marker.
TEST(SettingsCommands, DefaultsWithoutAFile) {
  TestHome home;
  auto r = invoke("get_settings", "{}");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kDefaults);
  EXPECT_FALSE(fs::exists(home.config_dir() / "settings.json"));
  EXPECT_EQ(read_file(home.config_dir() / ".distribution"), "cn\n");
}

// A missing key takes its default, while a syntax error or a value of the wrong type yields the
// defaults. For a repeated key the first value, true, must not win. The storage path loses its
// surrounding blanks and unknown keys are not returned.
TEST(SettingsCommands, LoadingRules) {
  struct Case {
    std::string file;
    std::string expected;
  } cases[] = {
      {R"({"silentStartup":true})",
       R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":true,"projectStorageDir":null})"},
      {"{not json", kDefaults},
      {R"({"silentStartup":true,"silentStartup":false})", kDefaults},
      {R"({"showInTray":"yes"})", kDefaults},
      {R"({"projectStorageDir":"  /data/p  ","other":1})",
       R"({"showInTray":true,"minimizeToTrayOnClose":true,"launchOnStartup":false,"silentStartup":false,"projectStorageDir":"/data/p"})"},
  };
  for (const auto& c : cases) {
    // Every case gets its own home, so no settings file carries over to the next one.
    TestHome home;
    write_file(home.config_dir() / ".distribution", "cn\n");
    write_file(home.config_dir() / "settings.json", c.file);
    auto r = invoke("get_settings", "{}");
    EXPECT_EQ(r.out, c.expected) << c.file;
  }
}

// Only the project folder A is copied to the new base. The dot folder and the loose file stay
// behind, and the source is kept.
TEST(SettingsCommands, SaveWritesTheFileAndMigratesProjects) {
  TestHome home;
  write_file(home.path() / "projects/A/project_config.json", "{}");
  write_file(home.path() / "projects/.cache/x", "x");
  write_file(home.path() / "projects/notes.txt", "n");
  const auto target = home.path() / "store";
  auto r = invoke("save_settings", R"({"settings":{"silentStartup":true,"projectStorageDir":")" + target.string() + R"("}})");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  EXPECT_TRUE(fs::exists(target / "projects/A/project_config.json"));
  EXPECT_FALSE(fs::exists(target / "projects/.cache"));
  EXPECT_FALSE(fs::exists(target / "projects/notes.txt"));
  EXPECT_TRUE(fs::exists(home.path() / "projects/A")) << "the old folders stay";
  const auto file = home.config_dir() / "settings.json";
  // Keys absent from the request are written with their defaults, here showInTray,
  // minimizeToTrayOnClose and launchOnStartup. The text has two-space indentation and no final
  // newline.
  EXPECT_EQ(read_file(file), "{\n  \"showInTray\": true,\n  \"minimizeToTrayOnClose\": true,\n  \"launchOnStartup\": false,\n"
                             "  \"silentStartup\": true,\n  \"projectStorageDir\": \"" + target.string() + "\"\n}");
  struct stat st{};
  ::stat(file.c_str(), &st);
  // The mask drops the file-type bits; 0600 means the owner alone may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Going back finds A at the old place already.
  auto back = invoke("save_settings", R"({"settings":{"projectStorageDir":"   "}})");
  // A blank directory selects the default place, home/projects. The first save left A there, so
  // this save is refused instead of merging or overwriting.
  EXPECT_EQ(back.exit_code, 1);
  EXPECT_EQ(back.err, "目标项目目录已存在，请先处理同名目录后再迁移: " + (home.path() / "projects/A").string());
}

TEST(SettingsCommands, SaveRefusals) {
  TestHome home;
  write_file(home.path() / "projects/A/x", "x");
  // The target would lie inside the tree being copied, so it is refused.
  auto nested = invoke("save_settings", R"({"settings":{"projectStorageDir":")" + (home.path() / "projects/inner").string() + R"("}})");
  EXPECT_EQ(nested.exit_code, 1);
  EXPECT_TRUE(nested.err.starts_with("新项目目录不能位于当前 projects 目录内部")) << nested.err;
  // This base resolves to the current projects folder itself. Source and target are the same, so
  // the existing A doesn't count as a clash.
  auto same = invoke("save_settings", R"({"settings":{"projectStorageDir":")" + (home.path() / "projects").string() + R"("}})");
  EXPECT_EQ(same.exit_code, 0) << "a base named projects is its own projects directory: " << same.err;
  for (const char* relative : {"work", " ./work ", "../elsewhere"}) {
    auto r = invoke("save_settings", std::string(R"({"settings":{"projectStorageDir":")") + relative + R"("}})");
    EXPECT_EQ(r.err, "项目目录必须是绝对路径") << relative;
  }
  // The refused saves and the one onto the same folder must leave the project's files in place.
  EXPECT_TRUE(fs::exists(home.path() / "projects/A/x"));
  auto wrong = invoke("save_settings", R"({"settings":{"showInTray":1}})");
  EXPECT_EQ(wrong.err, "invalid args `settings` for command `save_settings`: invalid type: integer `1`, expected a boolean");
  auto missing = invoke("save_settings", "{}");
  EXPECT_EQ(missing.err, "invalid args `settings` for command `save_settings`: command save_settings missing required key settings");
}

TEST(SettingsCommands, PickDirectory) {
  TestHome home;
  // The variable holds a JSON array of dialog answers: a string stands for a chosen path, null for
  // a cancelled dialog. A blank defaultPath is accepted.
  auto chosen = invoke("pick_directory", R"({"defaultPath":"   "})", {{"LUMETRA_HEADLESS_DIALOGS", R"(["/tmp/chosen"])"}});
  EXPECT_EQ(chosen.out, R"("/tmp/chosen")");
  auto cancelled = invoke("pick_directory", "{}", {{"LUMETRA_HEADLESS_DIALOGS", "[null]"}});
  EXPECT_EQ(cancelled.out, "null");
}

TEST(SettingsCommands, LoadingUnderATestHomeCopiesTheDefaultProjects) {
  TestHome home;
  // The platform data folder's projects are the ones a run without a test home would use.
  write_file(home.path() / ".local/share/Lumetra/projects/P1/project_config.json", "{}");
  // No save is involved: reading the settings is enough to trigger the copy.
  auto r = invoke("get_settings", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(home.path() / "projects/P1/project_config.json"));
  EXPECT_TRUE(fs::exists(home.path() / ".local/share/Lumetra/projects/P1")) << "nothing is deleted";
}

// A base whose last component is "projects" in any of the tested letter cases is used as it is;
// otherwise "projects" is appended. The whole name has to match, so projects2 gets a subfolder.
TEST(ProjectsDirRule, Table) {
  EXPECT_EQ(projects_dir_for_base("/data/Projects"), fs::path("/data/Projects"));
  EXPECT_EQ(projects_dir_for_base("/data/PROJECTS"), fs::path("/data/PROJECTS"));
  EXPECT_EQ(projects_dir_for_base("/data/work"), fs::path("/data/work/projects"));
  EXPECT_EQ(projects_dir_for_base("/data/projects2"), fs::path("/data/projects2/projects"));
  EXPECT_FALSE(is_projects_dir_name("/data/.."));
}

TEST(SettingsFile, AKilledWriterNeverLeavesATruncatedFile) {
  // A child saves settings in a loop and is killed at a random moment; the file stays whole.
  TestHome home;
  const auto file = home.config_dir() / "settings.json";
  for (int round = 0; round < 20; ++round) {
    // The child never leaves its loop, so it can't return into the test runner; the SIGKILL below
    // ends it.
    const pid_t pid = fork();
    if (pid == 0) {
      std::string big(20000, 'x');
      for (int i = 0;; ++i) {
        AppSettings s;
        // Alternating the flag makes successive files differ while their size stays above 20000
        // bytes.
        s.silentStartup = i % 2;
        s.projectStorageDir = home.path().string() + "/" + big;  // a large file widens the window
        reset_cache_for_tests();
        (void)config::write_json_file(file, to_json(s), config::FileMode::Secret);
      }
    }
    // The delay grows from 2000 µs in round 0 to 11500 µs in round 19, so the kill lands at
    // different points of the write loop.
    usleep(2000 + round * 500);
    kill(pid, SIGKILL);
    // Waiting ensures the child is gone before the file is read, and reaps it.
    waitpid(pid, nullptr, 0);
    // A child killed before its first write finished may leave no file, which is allowed. Once one
    // exists, it carries over into later rounds because they share the home.
    if (!fs::exists(file)) continue;
    auto parsed = config::read_json_file(file);
    ASSERT_TRUE(parsed) << "round " << round;
    EXPECT_TRUE(settings_from_json(*parsed));
  }
}

}  // namespace
}  // namespace lumetra::settings
