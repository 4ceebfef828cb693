/*
 * Exercises the commands that list, read, write, copy, move and delete files inside a project
 * folder, and the path check they depend on. Most tests create a project in a temporary home,
 * prepare its folder directly on disk, run a command with relative paths and compare the answer
 * and the disk with what is expected. Refusals are compared by their message, so changing an error
 * text breaks these tests. The paging test calls the storyboard functions directly, because held
 * pages do not outlive the process that read the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project/file_access.h"
#include "project/list.h"
#include "project/storyboard_pages.h"
#include "project_env.h"

namespace lumetra::project {
namespace {

using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

struct FilesEnv : ProjectEnv {
  std::string id;
  fs::path dir;
  // The folder name under the root is the name given to create, which is how dir is known without
  // asking for it.
  FilesEnv() {
    id = create("Files");
    dir = root() / "Files";
  }
  // Adds this project's id to a copy of the arguments; a test that needs another project uses ok
  // or err directly. refuse does the same for calls that must fail.
  Json call(const std::string& command, Json args) const {
    args["projectId"] = id;
    return ok(command, args);
  }
  std::string refuse(const std::string& command, Json args) const {
    args["projectId"] = id;
    return err(command, args);
  }
};

TEST(ProjectPathGuard, TextualRules) {
  lumetra::testing::TestHome home;
  ProjectRecord r;
  r.projectPath = (home.path() / "P").string();
  // Only a whole component ".." is refused, so "..." and "a..b" pass, and so does "x\..\y", where
  // the backslash is an ordinary character. The strings with a NUL are given explicit lengths (3
  // and 18) because a literal would otherwise end at the NUL; messages show that byte as a
  // backslash and a zero.
  struct Case {
    std::string relative;
    std::string error;  // empty: accepted
  } cases[] = {
      {"  assets/script/a.txt ", ""},
      {"a/./b.txt", ""},
      {"...", ""},
      {"a..b", ""},
      {"x\\..\\y", ""},
      {"", "相对路径不能为空"},
      {" \t ", "相对路径不能为空"},
      {"/etc", "相对路径不能是绝对路径"},
      {" a/../b ", "相对路径非法: a/../b"},
      {"..", "相对路径非法: .."},
      {std::string("..\0", 3), "相对路径非法: ..\\0"},
      {std::string("assets/x.txt\0.json", 18), "相对路径非法: assets/x.txt\\0.json"},
  };
  for (const auto& c : cases) {
    auto g = resolve_project_relative_path(r, c.relative);
    // The text streamed after a check is evaluated only if the check fails, so error() is not
    // called on an accepted path. ASSERT_FALSE likewise stops the test before error() is read from
    // a result that has none.
    if (c.error.empty()) {
      EXPECT_TRUE(g) << c.relative << ": " << g.error();
    } else {
      ASSERT_FALSE(g) << c.relative;
      EXPECT_EQ(g.error(), c.error);
    }
  }
  EXPECT_EQ(*resolve_project_relative_path(r, "  assets/script/a.txt "), home.path() / "P/assets/script/a.txt");
  // Nothing had created "P" before: resolving a path also makes the project's standard folders.
  EXPECT_TRUE(fs::is_directory(home.path() / "P/assets/pre_clipped"));
}

TEST(ProjectFiles, ListingFiltersAndOrder) {
  FilesEnv env;
  const auto d = env.dir / "assets/list";
  // Seven files, one of them named like the temporary file of an interrupted write. The folder
  // "e.txt" added below checks that an entry's type counts as well as its name.
  for (const char* f : {"b.TXT", "A.txt", "c.md", "d", ".hidden", "Ä.txt", "a.txt.tmp.1-2-3"}) write_file(d / f, "x");
  fs::create_directories(d / "e.txt");
  // The extension matches in either case and so does the order: "A.txt" comes before "b.TXT", with
  // the non-ASCII name last.
  EXPECT_EQ(env.call("list_project_files", {{"relativeDir", "assets/list"}, {"extension", ".txt"}}),
            Json::parse(R"(["A.txt","b.TXT","Ä.txt"])"));
  EXPECT_EQ(env.call("list_project_text_files", {{"relativeDir", "assets/list"}}), Json::parse(R"(["A.txt","b.TXT","Ä.txt"])"));
  // Everything but the folder and the temporary file of a write killed midway.
  EXPECT_EQ(env.call("list_project_files", {{"relativeDir", "assets/list"}, {"extension", " . "}}).size(), 6u);
  EXPECT_EQ(env.call("list_project_files", {{"relativeDir", "assets/list"}}).front(), ".hidden");
  EXPECT_EQ(env.call("list_project_directories", {{"relativeDir", "assets/list"}}), Json::parse(R"(["e.txt"])"));
  // The output folder is removed to show that even listing a folder that does not exist puts the
  // standard folders back.
  fs::remove_all(env.dir / "output");
  EXPECT_EQ(env.call("list_project_files", {{"relativeDir", "nowhere"}}), Json::array());
  EXPECT_TRUE(fs::is_directory(env.dir / "output/videos"));
  EXPECT_EQ(env.refuse("list_project_files", {{"relativeDir", "assets/list/c.md"}}), "项目相对路径不是目录: assets/list/c.md");
  EXPECT_EQ(env.refuse("list_project_files", {{"relativeDir", "/etc"}}), "相对路径不能是绝对路径");
  EXPECT_EQ(env.refuse("list_project_files", {{"relativeDir", "a/../b"}}), "相对路径非法: a/../b");
  // An unknown project is reported before the path is looked at, although this path would be
  // refused as well.
  EXPECT_EQ(env.err("list_project_files", {{"projectId", "x"}, {"relativeDir", "/etc"}}), "项目不存在: x");
}

TEST(ProjectFiles, ReadAndWriteText) {
  FilesEnv env;
  EXPECT_EQ(env.call("write_project_text_file", {{"relativePath", "assets/new/dir/x.json"}, {"content", "one"}}), Json(true));
  const auto target = env.dir / "assets/new/dir/x.json";
  ::chmod(target.c_str(), 0640);
  EXPECT_EQ(env.call("write_project_text_file", {{"relativePath", "assets/new/dir/x.json"}, {"content", "两"}}), Json(true));
  EXPECT_EQ(read_file(target), "两");
  struct stat st {};
  ::stat(target.c_str(), &st);
  // Overwriting keeps the permissions the file had, here 0640 set between the two writes. The mask
  // drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(env.call("read_project_text_file", {{"relativePath", " assets/new/dir/x.json "}}), "两");
  // These two bytes are not valid UTF-8; such a file is refused instead of being returned in
  // altered form.
  write_file(env.dir / "bad.txt", "\xff\xfe");
  EXPECT_TRUE(env.refuse("read_project_text_file", {{"relativePath", "bad.txt"}}).starts_with("读取项目文本文件失败: "));
  EXPECT_EQ(env.refuse("read_project_text_file", {{"relativePath", "assets"}}), "项目相对路径不是文件: assets");
  EXPECT_EQ(env.refuse("read_project_text_file", {{"relativePath", "missing.txt"}}), "项目文本文件不存在: missing.txt");
}

TEST(ProjectFiles, LinksLeadingOutsideAreRefused) {
  FilesEnv env;
  const auto outside = env.home().path() / "outside";
  write_file(outside / "secret.txt", "secret");
  // Three ways out of the project: through a linked folder, a linked file, and a link whose target
  // does not exist yet. None of these paths contains "..", so the text alone cannot show it; the
  // links have to be resolved.
  fs::create_directory_symlink(outside, env.dir / "assets/out");
  fs::create_symlink(outside / "secret.txt", env.dir / "assets/secret-link.txt");
  fs::create_symlink(outside / "new.txt", env.dir / "assets/dangling.txt");
  write_file(env.dir / "assets/inside.txt", "inside");
  fs::create_symlink("inside.txt", env.dir / "assets/inner-link.txt");

  for (const std::string p : {"assets/out/secret.txt", "assets/secret-link.txt"}) {
    EXPECT_EQ(env.refuse("read_project_text_file", {{"relativePath", p}}), "相对路径非法: " + p);
  }
  for (const std::string p : {"assets/out/new.txt", "assets/dangling.txt", "assets/secret-link.txt"}) {
    EXPECT_EQ(env.refuse("write_project_text_file", {{"relativePath", p}, {"content", "x"}}), "相对路径非法: " + p);
  }
  EXPECT_EQ(read_file(outside / "secret.txt"), "secret");
  // A write that followed the dangling link would have created this file outside the project. A
  // plain existence check is not enough to notice that, since it reports such a link as missing.
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_EQ(env.refuse("list_project_files", {{"relativeDir", "assets/out"}}), "相对路径非法: assets/out");
  // A link that stays inside works, and writing through it keeps the link.
  EXPECT_EQ(env.call("read_project_text_file", {{"relativePath", "assets/inner-link.txt"}}), "inside");
  // The new content has to go to the file the link names. Replacing the path itself would turn the
  // link into a regular file and leave inside.txt with its old text.
  env.call("write_project_text_file", {{"relativePath", "assets/inner-link.txt"}, {"content", "changed"}});
  EXPECT_TRUE(fs::is_symlink(env.dir / "assets/inner-link.txt"));
  EXPECT_EQ(read_file(env.dir / "assets/inside.txt"), "changed");
  // Deleting a link removes the link, never what it points to.
  EXPECT_EQ(env.call("delete_project_files", {{"relativePaths", {"assets/secret-link.txt"}}}), 1);
  EXPECT_EQ(read_file(outside / "secret.txt"), "secret");

  // The project folder itself may be a link.
  const auto real_home = env.home().path() / "real/Linked";
  write_file(real_home / "project_config.json", R"({"project_name":"Linked"})");
  fs::create_directory_symlink(real_home, env.root() / "Linked");
  // This project was not made through create, so its id has to be looked up in the list by name.
  std::string linked_id;
  for (const auto& p : env.ok("list_projects", Json::object())) {
    if (p["projectName"] == "Linked") linked_id = p["id"];
  }
  EXPECT_EQ(env.ok("write_project_text_file", {{"projectId", linked_id}, {"relativePath", "a.txt"}, {"content", "ok"}}), Json(true));
  EXPECT_EQ(read_file(real_home / "a.txt"), "ok");
}

TEST(ProjectFiles, NulInAPathIsRefusedThroughTheCommands) {
  FilesEnv env;
  EXPECT_EQ(env.refuse("list_project_directories", {{"relativeDir", std::string("..\0", 3)}}), "相对路径非法: ..\\0");
  EXPECT_EQ(env.refuse("write_project_text_file", {{"relativePath", std::string("assets/x.txt\0.json", 18)}, {"content", "x"}}),
            "相对路径非法: assets/x.txt\\0.json");
  // The name cut at the NUL must not have been written either.
  EXPECT_FALSE(fs::exists(env.dir / "assets/x.txt"));

  // Absolute paths too: the copy would read "src.txt" and the settings would keep a cut folder.
  const std::string source = (env.home().path() / "src.txt").string();
  write_file(source, "x");
  // The length 5 covers the NUL and ".png"; without it the appended string would be empty and the
  // path an ordinary one.
  EXPECT_EQ(env.refuse("copy_local_file_to_project", {{"sourceFilePath", source + std::string("\0.png", 5)}, {"relativePath", "a.png"}}),
            "路径非法: " + source + "\\0.png");
  EXPECT_FALSE(fs::exists(env.dir / "a.png"));
  EXPECT_EQ(env.refuse("open_local_path", {{"path", std::string("/x\0", 3)}}), "路径非法: /x\\0");
  EXPECT_EQ(env.refuse("save_settings", {{"settings", {{"projectStorageDir", env.home().path().string() + std::string("\0", 1)}}}}),
            "路径非法: " + env.home().path().string() + "\\0");
}

TEST(ProjectFiles, Bundle) {
  FilesEnv env;
  write_file(env.dir / "assets/script/a.txt", "A");
  write_file(env.dir / "assets/script/b.json", "{}");
  // Backslashes become slashes here, so both spellings of a folder or file end up under one key. A
  // blank folder is dropped, a missing folder gives an empty list, and a missing file is left out
  // of the texts.
  auto bundle = env.call("read_project_file_bundle",
                         {{"relativeDirs", {"assets\\script", "assets/script", " ", "assets/none"}},
                          {"relativePaths", {"assets/script/a.txt", "assets\\script\\a.txt", "missing.txt"}}});
  EXPECT_EQ(bundle, Json::parse(R"({"filesByDirectory":{"assets/script":["a.txt","b.json"],"assets/none":[]},"textByPath":{"assets/script/a.txt":"A"}})"));
  // A folder among the file paths fails the whole call, unlike a missing file.
  EXPECT_EQ(env.refuse("read_project_file_bundle", {{"relativeDirs", Json::array()}, {"relativePaths", {"assets\\script"}}}),
            "项目相对路径不是文件: assets/script");
}

TEST(ProjectFiles, StoryboardFilesOfAllOrSomePartsInOneAnswer) {
  FilesEnv env;
  write_file(env.dir / "assets/script/voice_scenes_out_part01.json", "{\"a\":1}");
  write_file(env.dir / "assets/script/Voice_Scenes_Out_Part2.JSON", "二");
  write_file(env.dir / "assets/script/voice_scenes_out_part03_x.json", "x");
  // The part number is too large for a 64-bit integer. The file still has to be listed, and its
  // text returned, when all parts are asked for.
  write_file(env.dir / "assets/script/voice_scenes_out_part99999999999999999999.json", "big");
  write_file(env.dir / "assets/script/wardrobe_part01.json", "w");
  write_file(env.dir / "assets/script/notes.txt", "n");
  // The order ignores case: "part03_x" comes before "Part2" because 0 sorts before 2, whereas by
  // bytes the capital V would come first. notes.txt is left out, while part03_x is listed but its
  // content is not returned.
  const Json listed = {"voice_scenes_out_part01.json", "voice_scenes_out_part03_x.json", "Voice_Scenes_Out_Part2.JSON",
                       "voice_scenes_out_part99999999999999999999.json", "wardrobe_part01.json"};
  auto all = env.call("read_storyboard_files", Json::object());
  EXPECT_EQ(all["scriptFiles"], listed);
  // What parses comes parsed; the rest as text, for the page to judge.
  EXPECT_EQ(all["storyboards"], Json::parse(R"({"voice_scenes_out_part01.json":{"a":1}})"));
  EXPECT_EQ(all["texts"], Json::parse(R"({"Voice_Scenes_Out_Part2.JSON":"二","voice_scenes_out_part99999999999999999999.json":"big"})"));
  // The parts limit only the contents; the list of files stays complete. Part 2 matches "Part2"
  // and part 7, which has no file, is passed over without an error.
  auto some = env.call("read_storyboard_files", {{"parts", {2, 7}}});
  EXPECT_EQ(some["scriptFiles"], listed);
  EXPECT_EQ(some["storyboards"], Json::object());
  EXPECT_EQ(some["texts"], Json::parse(R"({"Voice_Scenes_Out_Part2.JSON":"二"})"));
  // An empty list asks for no part, while leaving out "parts" asks for all.
  EXPECT_EQ(env.call("read_storyboard_files", {{"parts", Json::array()}})["texts"], Json::object());
  // Nesting far beyond any storyboard comes as text, whatever it holds.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  write_file(env.dir / "assets/script/voice_scenes_out_part04.json", deep);
  // Brackets inside a string must not count as nesting. The numbers check that parsing and dumping
  // lose nothing: the fraction, the sign of -0.0, and an integer above the signed 64-bit range
  // that still fits the unsigned one.
  write_file(env.dir / "assets/script/voice_scenes_out_part06.json", R"( {"s":"[[[","n":[2.5,-0.0,12345678901234567890]} )");
  auto nested = env.call("read_storyboard_files", {{"parts", {4, 6}}});
  EXPECT_EQ(nested["texts"], Json({{"voice_scenes_out_part04.json", deep}}));
  EXPECT_EQ(util::dump_compact(nested["storyboards"]["voice_scenes_out_part06.json"]), R"({"s":"[[[","n":[2.5,-0.0,12345678901234567890]})");

  // A storyboard that leads out of the project is refused, as a single read of it is.
  const auto outside = env.home().path() / "outside.json";
  write_file(outside, "secret");
  fs::create_symlink(outside, env.dir / "assets/script/voice_scenes_out_part05.json");
  EXPECT_EQ(env.refuse("read_storyboard_files", {{"parts", {5}}}), "相对路径非法: assets/script/voice_scenes_out_part05.json");
  // A part given as a string is refused, and the message names the argument.
  EXPECT_NE(env.refuse("read_storyboard_files", {{"parts", {"1"}}}).find("parts"), std::string::npos);
}

TEST(ProjectFiles, LongStoryboardComesInPages) {
  FilesEnv env;
  // Five shots in all: three in the first chapter and two in the last, one of which is a bare
  // number. The two entries between them have no list of scenes and must come through unchanged.
  write_file(env.dir / "assets/script/voice_scenes_out_part01.json",
             R"({"title":"t","chapters":[{"n":1,"scenes":[{"i":1},{"i":2},{"i":3}]},"x",{"scenes":"no"},{"scenes":[7,{"i":5}]}]})");
  // Exactly as many shots as the page size used below, so nothing is left over and this file must
  // get no entry under "pages".
  write_file(env.dir / "assets/script/voice_scenes_out_part02.json", R"({"chapters":[{"scenes":[{"i":1},{"i":2}]}]})");
  // In this process: the held pages live in the process that read the file.
  auto record = load_project(env.id);
  ASSERT_TRUE(record) << record.error();
  auto other = load_project(env.create("Other"));
  ASSERT_TRUE(other) << other.error();
  auto first = read_storyboard_files(*record, std::nullopt, 2);
  ASSERT_TRUE(first) << first.error();
  // The first shots come with the file, in place; the chapters and every other key stay as they are.
  EXPECT_EQ((*first)["storyboards"]["voice_scenes_out_part01.json"],
            Json::parse(R"({"title":"t","chapters":[{"n":1,"scenes":[{"i":1},{"i":2}]},"x",{"scenes":"no"},{"scenes":[]}]})"));
  EXPECT_EQ((*first)["storyboards"]["voice_scenes_out_part02.json"], Json::parse(R"({"chapters":[{"scenes":[{"i":1},{"i":2}]}]})"));
  ASSERT_EQ((*first)["pages"].size(), 1u);
  const auto& page = (*first)["pages"]["voice_scenes_out_part01.json"];
  // Five shots less the two sent with the file leave three: {"i":3}, 7 and {"i":5}.
  EXPECT_EQ(page["rest"], 3);
  const std::string token = page["token"].get<std::string>();
  // Returns either the shots or the error text as Json, so that both outcomes can be compared in
  // the same way.
  const auto shots = [&](const ProjectRecord& r, std::size_t offset, std::size_t limit) -> Json {
    auto answer = read_storyboard_page(r, token, offset, limit);
    return answer ? (*answer)["shots"] : Json(answer.error());
  };
  // The rest in order across chapters, each range once, to its own project only; the hold ends
  // with its last shot.
  const Json gone = "分镜分页已失效";
  // Offsets count from the first held shot, not from the start of the file. Taking two from offset
  // 0 gives {"i":3} and 7 and moves the expected offset to 2.
  EXPECT_EQ(shots(*record, 0, 2), Json::parse(R"([{"i":3},7])"));
  EXPECT_EQ(shots(*record, 1, 1), gone);
  // The offset is the right one but the project is not. The refusal must not use up the hold,
  // since the next call still gets the last shot.
  EXPECT_EQ(shots(*other, 2, 1), gone);
  // A limit beyond the end gives what is left, here one shot.
  EXPECT_EQ(shots(*record, 2, 100), Json::parse(R"([{"i":5}])"));
  EXPECT_EQ(shots(*record, 2, 1), gone);
  // The command takes the page size; without one the whole file comes, as before.
  auto whole = env.call("read_storyboard_files", {{"parts", {1}}, {"pageShots", 2}});
  EXPECT_EQ(whole["pages"]["voice_scenes_out_part01.json"]["rest"], 3);
  whole = env.call("read_storyboard_files", {{"parts", {1}}});
  EXPECT_FALSE(whole.contains("pages"));
  EXPECT_EQ(whole["storyboards"]["voice_scenes_out_part01.json"]["chapters"][3]["scenes"].size(), 2u);
}

TEST(ProjectFiles, CopyMoveDelete) {
  FilesEnv env;
  const auto src = env.home().path() / "source.png";
  write_file(src, "png");
  auto copied = env.call("copy_local_file_to_project", {{"sourceFilePath", " " + src.string() + " "}, {"relativePath", "assets/imgs/a.png"}});
  EXPECT_EQ(copied, (env.dir / "assets/imgs/a.png").string());
  // A changed source is copied again to show that a copy replaces an existing target.
  write_file(src, "png2");
  env.call("copy_local_file_to_project", {{"sourceFilePath", src.string()}, {"relativePath", "assets/imgs/a.png"}});
  EXPECT_EQ(read_file(env.dir / "assets/imgs/a.png"), "png2");
  // Onto itself: nothing is truncated.
  const auto self = (env.dir / "assets/imgs/a.png").string();
  EXPECT_EQ(env.call("copy_local_file_to_project", {{"sourceFilePath", self}, {"relativePath", "assets/imgs/a.png"}}), self);
  EXPECT_EQ(read_file(self), "png2");
  EXPECT_EQ(env.refuse("copy_local_file_to_project", {{"sourceFilePath", "  "}, {"relativePath", "x"}}), "源文件不存在: ");
  EXPECT_EQ(env.refuse("copy_local_file_to_project", {{"sourceFilePath", env.home().path().string()}, {"relativePath", "x"}}),
            "源路径不是文件: " + env.home().path().string());

  // A blank or missing source is not an error for a move: it answers false, and the target is not
  // created.
  EXPECT_EQ(env.call("move_project_file", {{"sourceRelativePath", " "}, {"targetRelativePath", "x"}}), Json(false));
  EXPECT_EQ(env.call("move_project_file", {{"sourceRelativePath", "missing"}, {"targetRelativePath", "x"}}), Json(false));
  write_file(env.dir / "assets/one.txt", "1");
  // A move does not overwrite, unlike a copy, so moving a file onto itself is refused because the
  // target exists.
  EXPECT_EQ(env.refuse("move_project_file", {{"sourceRelativePath", "assets/one.txt"}, {"targetRelativePath", "assets/one.txt"}}),
            "目标项目文件已存在: assets/one.txt");
  // The missing folders new/sub are created on the way.
  EXPECT_EQ(env.call("move_project_file", {{"sourceRelativePath", "assets/one.txt"}, {"targetRelativePath", "new/sub/x.txt"}}), Json(true));
  EXPECT_EQ(read_file(env.dir / "new/sub/x.txt"), "1");
  // A blank target is an error, while a blank source only gave false above.
  EXPECT_EQ(env.refuse("move_project_file", {{"sourceRelativePath", "new/sub/x.txt"}, {"targetRelativePath", ""}}), "相对路径不能为空");

  write_file(env.dir / "del.txt", "x");
  write_file(env.dir / "after.txt", "x");
  // Blank and missing paths are skipped, and the repeated one is already gone the second time, so
  // four entries count as one deletion.
  EXPECT_EQ(env.call("delete_project_files", {{"relativePaths", {"", "missing.txt", "del.txt", "del.txt"}}}), 1);
  // The folder comes first in the list, so its refusal must leave the file named after it in
  // place.
  EXPECT_EQ(env.refuse("delete_project_files", {{"relativePaths", {"assets", "after.txt"}}}), "项目相对路径不是文件: assets");
  EXPECT_TRUE(fs::exists(env.dir / "after.txt"));
}

}  // namespace
}  // namespace lumetra::project
