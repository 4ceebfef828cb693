/*
 * Checks how a project folder and its project_config.json become a ProjectRecord, how a record is
 * written back, and how the listing commands gather records from the projects root. The
 * ProjectRecord tests call the library directly on folders they fill themselves. The ProjectList
 * tests go through the commands in a ProjectEnv, so they also cover creating the root, skipping
 * unusable entries, ordering and removing duplicates. The last test covers the input of
 * create_project, which may arrive as an object or as an array in field order.
 */
#include <gtest/gtest.h>

#include "project/list.h"
#include "project/record.h"
#include "project_env.h"
#include "support/test_home.h"

namespace lumetra::project {
namespace {

using testing::ProjectEnv;
using lumetra::testing::write_file;

// A stored image path may come from another machine or an older location. The result is relative
// to the project folder: the current folder is cut off as a prefix, otherwise the part after
// projects/Demo is kept, with the case of projects ignored. With neither, a path is kept from its
// Output component, so D:\work\Output\images\b.png gives Output/images/b.png. An absolute path
// with no such anchor, the folder itself, a URL and a blank string give nothing.
TEST(ProjectRecord, StyleImagePathRebasing) {
  const fs::path folder = "/data/projects/Demo";
  struct Case {
    std::string stored;
    std::optional<std::string> expected;
  } cases[] = {
      {"/data/projects/Demo/assets/style/a.png", "assets/style/a.png"},
      {"/old/place/projects/Demo/assets/a.png", "assets/a.png"},
      {"/old/PROJECTS/Demo/x/a.png", "x/a.png"},
      {"D:\\work\\Output\\images\\b.png", "Output/images/b.png"},
      {"/elsewhere/pic.png", std::nullopt},
      {"imgs//pic.png", "imgs/pic.png"},
      {"/data/projects/Demo", std::nullopt},
      {"/data/projects/Demo/", std::nullopt},
      {"https://example.com/a.png", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rebase_project_style_image_path(folder, c.stored), c.expected) << c.stored;
}

TEST(ProjectRecord, FieldRules) {
  // The values of w, n, t and big each miss the u32 rule in one way: a float even though it is
  // whole, a negative number, a numeric string, and 4294967296, which is one above the largest
  // u32.
  const Json o = Json::parse(R"({"a":"  ","b":5,"c":" x ","w":1280.0,"n":-1,"t":"1280","big":4294967296,"ok":4294967295})");
  // Keys are tried in order; the blank a and the non-text b are passed over, and c is trimmed to
  // x.
  EXPECT_EQ(read_config_text_field(o, {"a", "b", "c"}), "x");
  EXPECT_EQ(read_config_text_field(o, {"a", "b"}), std::nullopt);
  for (auto key : {"w", "n", "t", "big", "missing"}) EXPECT_EQ(read_config_u32_field(o, key), std::nullopt) << key;
  EXPECT_EQ(read_config_u32_field(o, "ok"), 4294967295u);
  // The id is the first 16 bytes of the SHA-256 of the name, grouped 8-4-4-4-12, with no UUID
  // version bits forced in.
  EXPECT_EQ(derived_project_id("abc"), "ba7816bf-8f01-cfea-4141-40de5dae2223");
  // The code is the id in upper case without its dashes; reading a configuration reverses this.
  EXPECT_EQ(project_code("abcdef01-2345-6789-abcd-ef0123456789"), "ABCDEF0123456789ABCDEF0123456789");
}

// A project_code counts only with exactly 32 hex digits; 31, 33 or a letter G fall back to an id
// derived from the name. A videoResolution that is present but null still hides video_resolution,
// so the default width of 1280 is used. A width of 1280.0 is not a u32, and then the whole default
// resolution is taken, including its name 1280_720.
TEST(ProjectRecord, ReadingConfigurations) {
  lumetra::testing::TestHome home;
  const fs::path folder = home.path() / "Demo";
  struct Case {
    std::string config;
    std::function<void(const ProjectRecord&)> check;
  } cases[] = {
      {R"({"project_code":"ABCDEF0123456789ABCDEF0123456789"})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.id, "abcdef01-2345-6789-abcd-ef0123456789"); }},
      {R"({"project_code":"ABCDEF0123456789ABCDEF012345678"})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.id, derived_project_id("Demo")); }},
      {R"({"project_code":"ABCDEF0123456789ABCDEF01234567899"})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.id, derived_project_id("Demo")); }},
      {R"({"project_code":"GBCDEF0123456789ABCDEF0123456789"})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.id, derived_project_id("Demo")); }},
      {R"({"projectName":"  ","project_name":"Other"})",
       [](const ProjectRecord& r) {
         // A blank or non-text projectName gives way to project_name, and the derived id follows
         // the name that was chosen, not the folder name Demo.
         EXPECT_EQ(r.projectName, "Other");
         EXPECT_EQ(r.id, derived_project_id("Other"));
       }},
      {R"({"projectName":3,"project_name":"Other"})", [](const ProjectRecord& r) { EXPECT_EQ(r.projectName, "Other"); }},
      {R"({"videoResolution":null,"video_resolution":{"width":640,"height":480}})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.videoResolution.width, 1280u); }},
      {R"({"video_resolution":{"width":1280.0,"height":480}})",
       [](const ProjectRecord& r) { EXPECT_EQ(r.videoResolution.name, "1280_720"); }},
      {R"({"image_resolution":{"width":640,"height":480}})",
       [](const ProjectRecord& r) {
         // A usable size is kept as given. Its missing texts stay empty and are not filled from
         // the 1280x720 default.
         EXPECT_EQ(r.videoResolution.width, 640u);
         EXPECT_EQ(r.videoResolution.aspectRatio, "");
         EXPECT_EQ(r.videoResolution.name, "");
       }},
      {R"({"style":{"img_url":"https://x/y.png","img_path":"/old/projects/Demo/assets/a.png"}})",
       [&](const ProjectRecord& r) {
         // A style object without a name gets the default one. The web address is kept, while the
         // old local path is rebased and made absolute under the current folder.
         EXPECT_EQ(r.style.name, "默认风格");
         EXPECT_EQ(r.style.imgUrl, "https://x/y.png");
         EXPECT_EQ(r.style.imgPath, folder.string() + "/assets/a.png");
       }},
      {R"({"style":"plain"})", [](const ProjectRecord& r) { EXPECT_FALSE(r.style.imgUrl.has_value()); }},
      {R"([])", [](const ProjectRecord& r) { EXPECT_EQ(r.createdAt, r.updatedAt); }},
      {R"({"created_time":" 2020/01/02 ","转绘的风格提示词":"p"})",
       [](const ProjectRecord& r) {
         // The time is only trimmed; its slashes stay, so createdAt is not forced into one format.
         EXPECT_EQ(r.createdAt, "2020/01/02");
         EXPECT_EQ(r.redrawStylePrompt, "p");
       }},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so the record depends on nothing left by the case
    // before.
    write_file(folder / "project_config.json", c.config);
    auto r = read_project_record(folder, "Demo");
    // Stops here on failure, since the check below dereferences r. The streamed r.error() is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(r) << r.error();
    c.check(*r);
  }
  write_file(folder / "project_config.json", "{broken");
  auto broken = read_project_record(folder, "Demo");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("读取项目配置失败: JSON 解析错误: ")) << broken.error();
}

// Writes a record to disk and reads it back, so that the normalised values can be seen in the file
// and in the second record.
TEST(ProjectRecord, WriteKeepsCodeAndRewritesV2Type) {
  lumetra::testing::TestHome home;
  ProjectRecord r;
  r.id = "abcdef01-2345-6789-abcd-ef0123456789";
  r.projectName = "Demo";
  // The surrounding spaces must not prevent the match; the type is stored under the older pipeline
  // name expected below.
  r.projectType = " 精品流程-流水线模式V2 ";
  r.style.name = "s";
  r.style.imgPath = "https://example.com/a.png";
  r.style.imgUrl = "https://example.com/a.png";
  // projectPath decides where the configuration goes; the Demo folder does not exist yet and is
  // made by the write.
  r.projectPath = (home.path() / "Demo").string();
  r.createdAt = "2025-01-01 10:00:00";
  ASSERT_TRUE(write_project_config_file(r));
  auto file = Json::parse(lumetra::testing::read_file(home.path() / "Demo/project_config.json"));
  EXPECT_EQ(file["project_code"], "ABCDEF0123456789ABCDEF0123456789");
  EXPECT_EQ(file["project_type"], "精品流程--流水线模式");
  // img_path holds only local files, so a web address there becomes null while the same address in
  // img_url stays.
  EXPECT_TRUE(file["style"]["img_path"].is_null());
  EXPECT_EQ(file["style"]["img_url"], "https://example.com/a.png");
  // The resolution is written under both keys, and the reader above accepts either.
  EXPECT_EQ(file["image_resolution"], file["video_resolution"]);
  EXPECT_TRUE(fs::is_directory(home.path() / "Demo/output/images"));
  auto back = read_project_record(home.path() / "Demo", "Demo");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, r.id);
  EXPECT_EQ(back->projectType, "精品流程--流水线模式");
}

TEST(ProjectList, FolderWithoutConfigurationAndOrder) {
  ProjectEnv env;
  // Looking up a project while the root is missing answers null and leaves the disk alone; listing
  // is what creates the root.
  EXPECT_EQ(env.ok("get_project", {{"projectId", "x"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(env.root()));
  EXPECT_EQ(env.ok("list_projects", Json::object()), Json::array());
  EXPECT_TRUE(fs::is_directory(env.root()));

  fs::create_directories(env.root() / "abc");
  // Only abc may be listed: .cache starts with a dot, the next name is not valid UTF-8, and
  // plain.txt is not a folder.
  fs::create_directories(env.root() / ".cache");
  fs::create_directories(env.root() / "bad\xff");
  write_file(env.root() / "plain.txt", "x");
  auto list = env.ok("list_projects", Json::object());
  ASSERT_EQ(list.size(), 1u);
  const auto& abc = list[0];
  EXPECT_EQ(abc["id"], "ba7816bf-8f01-cfea-4141-40de5dae2223");
  EXPECT_EQ(abc["projectType"], "精品流程-手搓模式");
  EXPECT_EQ(abc["projectMode"], "解说模式");
  EXPECT_EQ(abc["scriptLanguage"], "中文剧本");
  EXPECT_EQ(abc["videoResolution"]["description"], "横屏 16:9");
  EXPECT_EQ(abc["style"], Json::parse(R"({"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null})"));
  // With no stored time, both fields must get the same value, not two separate readings of the
  // clock.
  EXPECT_EQ(abc["createdAt"], abc["updatedAt"]);
  EXPECT_EQ(abc["projectPath"], (env.root() / "abc").string());

  // Same createdAt: byte order of the name (capital B before small a); later times first.
  write_file(env.root() / "p1/project_config.json", R"({"project_name":"a","created_time":"2025-01-01 10:00:00"})");
  write_file(env.root() / "p2/project_config.json", R"({"project_name":"B","created_time":"2025-01-01 10:00:00"})");
  // As text, T (0x54) sorts above a space (0x20), so c counts as later than B and a and comes
  // before them, although its name would put it last.
  write_file(env.root() / "p3/project_config.json", R"({"project_name":"c","created_time":"2025-01-01T10:00:00"})");
  write_file(env.root() / "p4/project_config.json", R"({"project_name":"d","created_time":"2030-01-01 00:00:00"})");
  // Two folders with one code give one record.
  write_file(env.root() / "dup1/project_config.json", R"({"project_code":"ABCDEF0123456789ABCDEF0123456789"})");
  // This code differs from the first only in letter case; both lead to the same lower-case id.
  write_file(env.root() / "dup2/project_config.json", R"({"project_code":"abcdef0123456789abcdef0123456789"})");
  list = env.ok("list_projects", Json::object());
  std::vector<std::string> names;
  int dups = 0;
  for (const auto& r : list) {
    names.push_back(r["projectName"]);
    if (r["id"] == "abcdef01-2345-6789-abcd-ef0123456789") ++dups;
  }
  EXPECT_EQ(dups, 1);
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("d"), pos("abc"));  // 2030 first; abc, dup1 and dup2 carry today's time
  EXPECT_LT(pos("abc"), pos("c"));
  EXPECT_LT(pos("c"), pos("B"));
  EXPECT_LT(pos("B"), pos("a"));

  // One broken configuration fails every listing.
  write_file(env.root() / "broken/project_config.json", "{");
  EXPECT_TRUE(env.err("list_projects", Json::object()).starts_with("读取项目配置失败: ")) ;
  // Even an id that matches nothing fails here, where it answered null before, because the lookup
  // reads the configurations too.
  EXPECT_TRUE(env.err("get_project", {{"projectId", "x"}}).starts_with("读取项目配置失败: "));
}

TEST(ProjectList, LinkedFolderIsAProjectAndOpenRecreatesSkeleton) {
  ProjectEnv env;
  fs::create_directories(env.home().path() / "elsewhere/Linked");
  fs::create_directories(env.root());
  fs::create_directory_symlink(env.home().path() / "elsewhere/Linked", env.root() / "Linked");
  // A link whose target is missing is skipped without an error, while a link to a real folder is
  // listed under the link's own name.
  fs::create_directory_symlink(env.home().path() / "missing", env.root() / "Broken");
  auto list = env.ok("list_projects", Json::object());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["projectName"], "Linked");

  const std::string id = env.create("Demo");
  // Removes part of the folder skeleton so that the check after opening proves it was put back.
  fs::remove_all(env.root() / "Demo/output/videos");
  const auto record = env.home().path() / "record.jsonl";
  // The variable names a file that receives the open request, so the test can look for the folder
  // path there.
  auto r = lumetra::testing::invoke("open_project_directory", Json{{"projectId", id}}.dump(),
                                    {{"LUMETRA_HEADLESS_RECORD", record.string()}});
  EXPECT_EQ(r.out, "true") << r.err;
  EXPECT_TRUE(fs::is_directory(env.root() / "Demo/output/videos"));
  EXPECT_NE(lumetra::testing::read_file(record).find((env.root() / "Demo").string()), std::string::npos);
  EXPECT_EQ(env.err("open_project_directory", {{"projectId", "nope"}}), "项目不存在: nope");
  EXPECT_EQ(env.ok("open_projects_root_directory", Json::object()), Json(true));
}

// When the configured base is itself called Projects, projects are read from it and also from a
// projects folder inside it. Here New lies in the first and Old in the second, and a single
// listing must hold both.
TEST(ProjectList, CapitalisedBaseAlsoReadsNestedRoot) {
  ProjectEnv env;
  const auto base = env.home().path() / "work/Projects";
  fs::create_directories(base / "projects/Old");
  fs::create_directories(base / "New");
  write_file(env.home().config_dir() / "settings.json", Json{{"projectStorageDir", base.string()}}.dump());
  auto list = env.ok("list_projects", Json::object());
  // A set is enough because only presence matters here, not the order.
  std::set<std::string> paths;
  for (const auto& r : list) paths.insert(r["projectPath"]);
  EXPECT_TRUE(paths.contains((base / "New").string()));
  EXPECT_TRUE(paths.contains((base / "projects/Old").string()));
}

// In array form the fields are taken by position. Six of the eight elements are enough, so the
// last two may be left out, but nine are refused. A resolution array needs all five. Leaving out
// redrawTarget is fine, whereas an explicit null is an error.
TEST(ProjectInputArgs, ObjectAndArrayForms) {
  struct Case {
    std::string input;
    std::string error;  // empty: accepted
  } cases[] = {
      {R"({"projectName":"a","projectType":"t","projectMode":"m","videoResolution":[1,2,"","",""],"style":["s",null,null,null,null],"scriptLanguage":"l"})", ""},
      {R"(["a","t","m",{"width":1,"height":2,"aspectRatio":"","description":"","name":""},{"name":"s"},"l"])", ""},
      {R"(["a","t","m",[1,2,"","",""],["s",null,null,null,null],"l","x","y","z"])",
       "invalid length 9, expected struct ProjectInput with 8 elements"},
      {R"(["a","t","m",[1,2,"",""],["s",null,null,null,null],"l"])",
       "invalid length 4, expected struct ProjectResolution with 5 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct ProjectInput"},
      {R"({"projectName":"a","projectType":"t","projectMode":"m","videoResolution":{"width":-1,"height":2,"aspectRatio":"","description":"","name":""},"style":{"name":"s"},"scriptLanguage":"l"})",
       "invalid value"},
      {R"({"projectName":"a","projectType":"t","projectMode":"m","videoResolution":[1,2,"","",""],"style":{"name":"s"},"scriptLanguage":"l","redrawTarget":null})",
       "invalid type: null"},
      {R"({"projectType":"t"})", "missing field `projectName`"},
  };
  for (const auto& c : cases) {
    auto r = read_project_input(Json::parse(c.input));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.input << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.input;
      // Only a part of the message is compared, so a case can name just the text that matters to
      // it.
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
  ProjectEnv env;
  // Through the command, the same parse error gains a prefix naming the argument and the command.
  EXPECT_EQ(env.err("create_project", {{"input", "text"}}),
            "invalid args `input` for command `create_project`: invalid type: string \"text\", expected struct ProjectInput");
}

}  // namespace
}  // namespace lumetra::project
