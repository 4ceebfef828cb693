/*
 * Exercises the choice of configuration directory, the reading and writing of JSON files, and
 * atomic writes with their temporary names. The directory tests steer the lookup with
 * LUMETRA_TEST_HOME, an override and planted files, then compare the resolved path with what is
 * left on disk. The override and the umask belong to the whole process, so the tests that change
 * them put them back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "config.h"
#include "support/test_home.h"

namespace lumetra::config {
namespace {

namespace fs = std::filesystem;
using lumetra::testing::read_file;
using lumetra::testing::TestHome;
using lumetra::testing::write_file;

// Clearing in the destructor drops the override even when a failed assertion leaves the test
// early.
struct OverrideGuard {
  ~OverrideGuard() { set_config_dir_override(std::nullopt); }
};

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The mask removes the file type bits, leaving a value that compares directly with modes such as
  // 0644.
  return st.st_mode & 0777;
}

TEST(ConfigDir, TestHomeIsTrimmedAndBlankMeansUnset) {
  TestHome home;
  setenv("LUMETRA_TEST_HOME", ("  " + home.path().string() + "  ").c_str(), 1);
  EXPECT_EQ(get_app_config_dir(), home.path() / ".config" / "Lumetra");
  // A value of spaces alone counts as unset, so the expected directory moves from .config to
  // .local/share.
  setenv("LUMETRA_TEST_HOME", "   ", 1);
  EXPECT_EQ(get_app_config_dir(), home.path() / ".local/share" / "Lumetra");
  EXPECT_FALSE(fs::exists(home.path() / ".local/share" / "Lumetra")) << "resolving creates nothing";
}

TEST(ConfigDir, OverrideWinsOverEverything) {
  TestHome home;
  OverrideGuard guard;
  // This file makes the usual directory look in use, so the override has a real competitor to win
  // against.
  write_file(home.path() / ".config/Lumetra/settings.json", "{}");
  set_config_dir_override(home.path() / "elsewhere");
  EXPECT_EQ(get_app_config_dir(), home.path() / "elsewhere");
}

TEST(ConfigDir, LegacyFolderMovesWholeWhenTargetIsMissing) {
  TestHome home;
  // With the variable unset, .config/Lumetra is the legacy folder and no longer the answer itself.
  unsetenv("LUMETRA_TEST_HOME");
  write_file(home.path() / ".config/Lumetra/settings.json", R"({"silentStartup":true})");
  const auto target = home.path() / ".local/share/Lumetra";
  EXPECT_EQ(get_app_config_dir(), target);
  EXPECT_EQ(read_file(target / "settings.json"), R"({"silentStartup":true})");
  // The old folder must be gone: this is a move, and a copy would leave two sets of settings.
  EXPECT_FALSE(fs::exists(home.path() / ".config/Lumetra"));
}

TEST(ConfigDir, LegacyEntriesMergeIntoATargetWithoutAppData) {
  TestHome home;
  unsetenv("LUMETRA_TEST_HOME");
  const auto legacy = home.path() / ".config/Lumetra";
  const auto target = home.path() / ".local/share/Lumetra";
  write_file(legacy / "settings.json", "{}");
  write_file(legacy / "logs/old.log", "legacy");
  // The target exists but holds only logs. Merging works on top-level entries, so settings.json
  // moves across while the legacy logs folder collides with this one and stays behind.
  write_file(target / "logs/new.log", "kept");
  EXPECT_EQ(get_app_config_dir(), target);
  EXPECT_TRUE(fs::exists(target / "settings.json"));
  EXPECT_FALSE(fs::exists(target / "logs/old.log")) << "an existing entry is skipped, not merged";
  EXPECT_TRUE(fs::exists(legacy / "logs/old.log"));
  EXPECT_TRUE(fs::exists(legacy)) << "the legacy folder is removed only when empty";
}

TEST(JsonFiles, ReadErrors) {
  TestHome home;
  auto missing = read_json_file("/x/y.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().user_message(), "文件不存在: /x/y.json");
  write_file(home.path() / "brace.json", "{");
  auto broken = read_json_file(home.path() / "brace.json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Json);
  // A directory exists but cannot be read as a file, so it has to be reported as an Io error and
  // not as bad JSON.
  fs::create_directories(home.path() / "folder.json");
  auto folder = read_json_file(home.path() / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), AppError::Kind::Io) << folder.error().display();
}

TEST(TemporaryFiles, OwnNamesAndStartUpCleanup) {
  TestHome home;
  const auto target = home.path() / "cfg/settings.json";
  // The generator and the recogniser must agree on the name form, or the program would not know
  // its own temporary files.
  EXPECT_TRUE(is_temporary_name(temporary_sibling(target).filename().native()));
  // The accepted form is a non-empty name, then ".tmp.", then three groups of digits joined by
  // hyphens. The rejected names below break one part each, such as a missing group, an empty group
  // or a trailing letter.
  for (const char* name : {"a.json.tmp.1-2-3", "x.tmp.1765000000000000000-42-0"}) EXPECT_TRUE(is_temporary_name(name)) << name;
  for (const char* name : {"a.tmp", "a.json.tmp.1-2", "a.tmp.1-2-3x", ".tmp.1-2-3", "a.tmp.1--3", "notes.tmp.txt"}) {
    EXPECT_FALSE(is_temporary_name(name)) << name;
  }
  const auto dir = home.path() / "cfg";
  // The stale file sits in a subfolder, so its removal also shows that the cleanup descends into
  // directories.
  const auto old_tmp = dir / "sub/a.json.tmp.1-2-3";
  const auto new_tmp = dir / "b.json.tmp.4-5-6";
  const auto other = dir / "c.tmp.7-8";
  for (const auto& p : {old_tmp, new_tmp, other}) write_file(p, "x");
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(old_tmp, two_days_ago);
  // This file is aged as well, so only its two-group name can save it, while new_tmp has a
  // matching name and is saved only by its age.
  fs::last_write_time(other, two_days_ago);
  remove_stale_temporary_files(dir, std::chrono::hours(24));
  EXPECT_FALSE(fs::exists(old_tmp));
  EXPECT_TRUE(fs::exists(new_tmp)) << "a write may still be going on";
  EXPECT_TRUE(fs::exists(other)) << "not one of ours";
}

TEST(JsonFiles, WriteKeepsInsertionOrderAndHasNoTrailingNewline) {
  TestHome home;
  // "b" goes in before "a" so that a container sorting its keys would change the written text.
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = Json{{"z", true}, {"y", Json::array({1, 2})}};
  const auto p = home.path() / "deep/dir/out.json";
  ASSERT_TRUE(write_json_file(p, v));
  EXPECT_EQ(read_file(p), "{\n  \"b\": 1,\n  \"a\": {\n    \"z\": true,\n    \"y\": [\n      1,\n      2\n    ]\n  }\n}");
  auto back = read_json_file(p);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
}

TEST(AtomicWrite, ModesAndInvalidPaths) {
  TestHome home;
  // Fixing the mask makes the default mode predictable: 0666 without 022 is 0644.
  const auto old_mask = ::umask(022);
  const auto p = home.path() / "f.txt";
  ASSERT_TRUE(atomic_write(p, "one"));
  EXPECT_EQ(mode_of(p), 0644u);
  ::chmod(p.c_str(), 0600);
  ASSERT_TRUE(atomic_write(p, "two"));
  // Replacing a file keeps the mode it already had, here 0600, and does not return to the default.
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(read_file(p), "two");
  const auto secret = home.path() / "secret.json";
  ASSERT_TRUE(atomic_write(secret, "{}", FileMode::Secret));
  // No earlier file exists here, so the 0600 comes from FileMode::Secret alone.
  EXPECT_EQ(mode_of(secret), 0600u);
  ::umask(old_mask);

  for (const char* bad : {"", "/"}) {
    auto r = atomic_write(bad, "x");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().key(), "config.invalid_path") << bad;
  }
  // A path ending in ".." has a parent but no usable file name, and it is reported under a
  // different key from the empty path and the root.
  auto r = atomic_write(home.path() / "a/..", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().key(), "config.invalid_file_name");
  // The scan runs after the successful writes and the refused ones, so it covers both.
  for (const auto& e : fs::directory_iterator(home.path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << "no temporary file is left behind";
  }
}

TEST(AtomicWrite, ConcurrentWritersNeverShareATemporaryFile) {
  TestHome home;
  const auto p = home.path() / "shared.json";
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes 4096 copies of its own letter. A mixture of two writers would show as a
      // second letter, and a partial write as a wrong size.
      const std::string body(4096, static_cast<char>('a' + t));
      for (int i = 0; i < 50; ++i) {
        if (!atomic_write(p, body)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const auto content = read_file(p);
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "one writer's whole content";
}

TEST(TemporaryName, KeepsTheNameForm) {
  // The whole file name, extension included, stays in front of the ".tmp." part.
  const auto t = temporary_sibling("/d/project_config.json").filename().string();
  EXPECT_TRUE(t.starts_with("project_config.json.tmp.")) << t;
}

}  // namespace
}  // namespace lumetra::config
