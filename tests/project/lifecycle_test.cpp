/*
 * Creates, changes, lists and deletes projects and checks both the answers and what is on disk
 * afterwards. Each test has its own ProjectEnv, whose root holds the project folders; requests go
 * through ok, which gives back the answer, or err, which gives back the error text. Where timing
 * matters the tests leave that path: one starts the program as a child and kills it, and one calls
 * create_project from several threads. A create works in a .creating- folder first, so a project
 * folder it leaves must hold its configuration.
 */
#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/unicode.h"

#include "project/lifecycle.h"
#include "project/list.h"
#include "project_env.h"

namespace lumetra::project {
namespace {

using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

TEST(ProjectLifecycle, CreateTrimsAndRefusesTheSameNameTwice) {
  ProjectEnv env;
  auto created = env.ok("create_project", {{"input", ProjectEnv::input(" Demo ")}});
  EXPECT_EQ(created["projectName"], "Demo");
  EXPECT_EQ(created["projectPath"], (env.root() / "Demo").string());
  EXPECT_EQ(created["createdAt"], created["updatedAt"]);
  EXPECT_EQ(created["characterReferenceImageMode"], "");
  EXPECT_EQ(created["id"].get<std::string>().size(), 36u);
  // In the 8-4-4-4-12 form, index 14 is 8 + 1 + 4 + 1, the first digit of the third group. This is
  // the UUID version, and 4 means a random one.
  EXPECT_EQ(created["id"].get<std::string>()[14], '4');
  EXPECT_EQ(env.err("create_project", {{"input", ProjectEnv::input(" Demo ")}}), "项目名称已存在: Demo");
  EXPECT_FALSE(fs::exists(env.root() / "Demo/assets/script/step1_out.json"));
  auto stored = Json::parse(read_file(env.root() / "Demo/project_config.json"));
  EXPECT_EQ(stored["project_code"], project_code(created["id"].get<std::string>()));
}

TEST(ProjectLifecycle, ACreateKilledMidwayLeavesNoHalfMadeProject) {
  ProjectEnv env;
  // What a killed create leaves: a staging folder without its configuration.
  const auto stale = env.root() / ".creating-0123";
  write_file(stale / "assets/script/step1_out.json", "{}");
  // The staging folder lies in the root but is not listed as a project.
  EXPECT_EQ(env.ok("list_projects", Json::object()), Json::array());
  env.create("Kept");
  EXPECT_TRUE(fs::exists(env.root() / "Kept/project_config.json"));
  std::size_t staging = 0;
  for (const auto& e : fs::directory_iterator(env.root())) staging += e.path().filename().native().starts_with(".creating-");
  EXPECT_EQ(staging, 1u) << "a finished create leaves no staging folder";

  remove_stale_staging_folders(std::chrono::hours(24));
  EXPECT_TRUE(fs::exists(stale)) << "a recent one may belong to a create in progress";
  // The folder's own time counts, and 25 hours is just past the limit of 24. Until here the folder
  // was new, so the same call had to keep it.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(25));
  remove_stale_staging_folders(std::chrono::hours(24));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(env.root() / "Kept/project_config.json"));

  // Real kills at random moments: the name is either a whole project or free.
  std::srand(7);
  // Each round has its own name, so a project completed in one round can't block the next.
  for (int round = 0; round < 12; ++round) {
    const std::string name = "Killed" + std::to_string(round);
    const std::string args = Json{{"input", ProjectEnv::input(name)}}.dump();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child becomes the program, with its output thrown away. _exit is reached only if execl
    // fails, and it ends the copy without running the destructors of the test, env included.
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::execl(LUMETRA_INVOKE, LUMETRA_INVOKE, "create_project", args.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The wait is below 0.4 seconds, so the kill may also come after a finished create. waitpid
    // has to come before the folder is looked at, or the child could still be changing it.
    std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 400000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const auto folder = env.root() / name;
    if (fs::exists(folder)) {
      EXPECT_TRUE(fs::exists(folder / "project_config.json")) << name;
    } else {
      env.create(name);  // the name can be used again
    }
  }
}

// Names are trimmed before the check, so the error for the second one says .hidden without spaces.
// The rule also means that no project can take the name of a .creating- folder.
TEST(ProjectLifecycle, NamesStartingWithADotAreRefused) {
  ProjectEnv env;
  for (const std::string name : {".x", " .hidden ", "..", "."}) {
    EXPECT_EQ(env.err("create_project", {{"input", ProjectEnv::input(name)}}), "项目目录名称无效: " + util::trim_copy(name));
  }
  const std::string id = env.create("Visible");
  EXPECT_EQ(env.err("update_project", {{"projectId", id}, {"input", ProjectEnv::input(".x")}}), "项目目录名称无效: .x");
  EXPECT_TRUE(fs::exists(env.root() / "Visible"));
}

TEST(ProjectLifecycle, PipelineV2NarrationSeeds) {
  ProjectEnv env;
  auto created = env.ok("create_project", {{"input", ProjectEnv::input("V2", "精品流程-流水线模式V2", "解说模式")}});
  EXPECT_EQ(created["projectType"], "精品流程-流水线模式V2");
  EXPECT_EQ(created["characterReferenceImageMode"], "main_only");
  // The comparison is exact: key order, indent of two, no newline at the end, and is_human_shape
  // as the text true beside a real boolean.
  EXPECT_EQ(read_file(env.root() / "V2/assets/script/step1_out.json"),
            "{\n  \"characters\": [\n    {\n      \"name\": \"旁白\",\n      \"description\": \"负责叙述和场景描述的旁白角色\",\n"
            "      \"background\": \"系统默认角色，用于旁白和叙述\",\n      \"is_human_shape\": \"true\",\n"
            "      \"is_system_narrator\": true\n    }\n  ]\n}");
  auto mapping = Json::parse(read_file(env.root() / "V2/assets/characters/voices/character_voice_mapping.json"));
  EXPECT_EQ(mapping["character_voice_mapping"]["旁白"]["voice_prompt"],
            "自然清晰的普通话中性旁白，沉稳专业、亲切有感染力，语速适中，吐字清楚，适合剧情解说与情绪递进。");
  EXPECT_EQ(mapping["config_info"].begin().key(), "description");
  auto got = env.ok("get_project", {{"projectId", created["id"]}});
  // Reading gives the type in another spelling than the create answered: V2 is gone and there are
  // two hyphens.
  EXPECT_EQ(got["projectType"], "精品流程--流水线模式");

  // The image mode follows from the type alone, but the narrator is seeded only for a pipeline
  // type together with 解说模式. The second row has the type without that mode, the first the mode
  // without that type.
  struct Case {
    std::string type, mode, image_mode;
    bool seeded;
  } cases[] = {{"转绘模式", "解说模式", "main_only", false},
               {"精品流程-流水线模式", "剧情模式", "main_only", false},
               {"精品流程--流水线模式", "解说模式", "main_only", true},
               {"精品流程-手搓模式", "解说模式", "", false}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "T" + std::to_string(n++);
    auto r = env.ok("create_project", {{"input", ProjectEnv::input(name, c.type, c.mode)}});
    EXPECT_EQ(r["characterReferenceImageMode"], c.image_mode) << c.type;
    EXPECT_EQ(fs::exists(env.root() / name / "assets/script/step1_out.json"), c.seeded) << c.type;
  }
}

TEST(ProjectLifecycle, InputChecksAndFolderNames) {
  ProjectEnv env;
  // Name, type, mode, style and language are all blank here, and the error must be the one about
  // the name.
  Json blank = ProjectEnv::input(" ", " ", " ");
  blank["style"]["name"] = " ";
  blank["scriptLanguage"] = "";
  EXPECT_EQ(env.err("create_project", {{"input", blank}}), "项目名称不能为空");
  Json zero = ProjectEnv::input("Z");
  zero["videoResolution"]["width"] = 0;
  EXPECT_EQ(env.err("create_project", {{"input", zero}}), "视频分辨率无效");
  Json spaces_style = ProjectEnv::input("S");
  spaces_style["style"]["name"] = "  ";
  EXPECT_EQ(env.err("create_project", {{"input", spaces_style}}), "项目风格不能为空");
  for (const std::string bad : {"a/b", "..", "../x", "."}) {
    EXPECT_EQ(env.err("create_project", {{"input", ProjectEnv::input(bad)}}), "项目目录名称无效: " + bad);
  }
  // The name a/b was refused before its first part could be made as a folder.
  EXPECT_FALSE(fs::exists(env.root() / "a"));
  // A backslash and inner dots are ordinary folder names.
  EXPECT_EQ(env.ok("create_project", {{"input", ProjectEnv::input("a\\..b")}})["projectName"], "a\\..b");
  // A folder of that name that belongs to another project, or a file, blocks the create.
  write_file(env.root() / "Taken/project_config.json", R"({"project_name":"Other"})");
  write_file(env.root() / "File", "x");
  EXPECT_EQ(env.err("create_project", {{"input", ProjectEnv::input("Taken")}}),
            "项目目录已存在: " + (env.root() / "Taken").string());
  EXPECT_EQ(env.err("create_project", {{"input", ProjectEnv::input("File")}}),
            "项目目录已存在: " + (env.root() / "File").string());
  // A blank optional style text is stored as null.
  Json styled = ProjectEnv::input("Styled");
  styled["style"]["imgUrl"] = "  ";
  env.ok("create_project", {{"input", styled}});
  EXPECT_TRUE(Json::parse(read_file(env.root() / "Styled/project_config.json"))["style"]["img_url"].is_null());
}

TEST(ProjectLifecycle, UpdateRenameAndDelete) {
  ProjectEnv env;
  auto created = env.ok("create_project", {{"input", ProjectEnv::input("Demo", "转绘模式")}});
  const std::string id = created["id"];
  write_file(env.root() / "Demo/assets/script/keep.txt", "kept");

  // The project's own name must not count as taken when it is kept.
  Json same = ProjectEnv::input("Demo", "精品流程-手搓模式");
  auto edited = env.ok("update_project", {{"projectId", id}, {"input", same}});
  EXPECT_EQ(edited["id"], id);
  EXPECT_EQ(edited["createdAt"], created["createdAt"]);
  // A new project of this type gets an empty image mode, as the seeds test shows. An update keeps
  // the value set at creation.
  EXPECT_EQ(edited["characterReferenceImageMode"], "main_only");

  auto renamed = env.ok("update_project", {{"projectId", id}, {"input", ProjectEnv::input("Renamed")}});
  EXPECT_EQ(renamed["projectPath"], (env.root() / "Renamed").string());
  EXPECT_FALSE(fs::exists(env.root() / "Demo"));
  EXPECT_EQ(read_file(env.root() / "Renamed/assets/script/keep.txt"), "kept");

  // The project in this folder is named Other, so the name Occupied is free and it is the folder
  // check that must refuse.
  write_file(env.root() / "Occupied/project_config.json", R"({"project_name":"Other"})");
  EXPECT_EQ(env.err("update_project", {{"projectId", id}, {"input", ProjectEnv::input("Occupied")}}),
            "目标项目目录已存在: " + (env.root() / "Occupied").string());
  EXPECT_TRUE(fs::exists(env.root() / "Renamed/project_config.json"));
  // The name check comes before the lookup.
  EXPECT_EQ(env.err("update_project", {{"projectId", "nope"}, {"input", ProjectEnv::input("Renamed")}}),
            "项目名称已存在: Renamed");
  EXPECT_EQ(env.err("update_project", {{"projectId", "nope"}, {"input", ProjectEnv::input("Free")}}), "项目不存在: nope");

  EXPECT_EQ(env.ok("delete_project", {{"projectId", id}}), Json(true));
  EXPECT_FALSE(fs::exists(env.root() / "Renamed"));
  // Deleting an unknown id is not an error; the answer is just false.
  EXPECT_EQ(env.ok("delete_project", {{"projectId", id}}), Json(false));
}

TEST(ProjectLifecycle, ConcurrentCreatesOfOneNameAreSerialised) {
  ProjectEnv env;
  ProjectInput in = *read_project_input(ProjectEnv::input("Race"));
  // All four places exist before the threads start and each thread writes only its own, so no lock
  // is needed. They are read after the joins.
  std::vector<Outcome<ProjectRecord>> results(4, fail("", ""));
  std::vector<std::thread> threads;
  // i is captured by value, since the loop goes on changing it while the threads run.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { results[i] = create_project(in); });
  for (auto& t : threads) t.join();
  int ok = 0;
  std::string created_id;
  for (const auto& r : results) {
    if (r) {
      ++ok;
      created_id = r->id;
    } else {
      EXPECT_EQ(r.error(), "项目名称已存在: Race");
    }
  }
  EXPECT_EQ(ok, 1);
  auto list = load_project_records();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, created_id);
}

}  // namespace
}  // namespace lumetra::project
