/*
 * Checks how a project's script text is cut into pieces and saved as numbered part files. The
 * first tests call the pure functions that measure text, separate background from episodes and
 * group paragraphs by length. The rest go through SplitEnv, which creates a project, sends
 * commands and compares the JSON reply with the files under assets/pre_clipped. Replace mode
 * clears the project's earlier parts and rewrites the full-text copy, while append mode numbers on
 * from what is there, so the order of calls within a test matters. The last test runs two
 * replacements at once and expects one complete result on disk.
 */
#include <gtest/gtest.h>

#include <thread>

#include "project/list.h"
#include "project/script_split.h"
#include "project_env.h"

namespace lumetra::project {
namespace {

using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

// Each ideograph takes three bytes in UTF-8 but measures 1, so n is the length the splitter sees,
// not s.size().
std::string ideographs(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "中";
  return s;
}

// The two kinds of text are not added up: one ideograph with twenty words measures 20, and four
// ideographs with one word measure 4. A lone word gives 0, while an apostrophe or hyphen inside a
// word does not split it, so "3-4" counts once.
TEST(ScriptSplit, Measure) {
  struct Case {
    std::string text;
    std::uint64_t measure;
  } cases[] = {
      {"", 0},       {"   \n ", 0}, {"Hello", 0},  {"Hello world", 2}, {"don't stop-motion", 2},
      {"it\u2019s ok, 3-4 times", 4}, {"中文，标点。abc", 4}, {"中 a b c d e f g h i j k l m n o p q r s t", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(measure_script_text(c.text), c.measure) << c.text;
}

TEST(ScriptSplit, BackgroundEpisodesAndChunks) {
  auto s = split_script_background_and_episodes("---背景信息---\nBG\n---分割标记1---\nE1\n---分割标记２---\nE2\n");
  EXPECT_EQ(s.background, "BG");
  EXPECT_EQ(s.episodes, (std::vector<std::string>{"E1", "E2"}));  // a full-width digit is a Unicode digit
  // Text before the first marker wins as background. What follows the background marker then
  // becomes the first episode instead of being lost.
  s = split_script_background_and_episodes("Head\n---背景信息---\nMid\n---分割标记1---\nE1");
  EXPECT_EQ(s.background, "Head");
  EXPECT_EQ(s.episodes, (std::vector<std::string>{"Mid", "E1"}));
  // A marker may sit in the middle of a line. Without a background marker the leading text is an
  // episode, and the marker's own number 7 plays no part in the order.
  s = split_script_background_and_episodes("Pre---分割标记7---E1");
  EXPECT_FALSE(s.background);
  EXPECT_EQ(s.episodes, (std::vector<std::string>{"Pre", "E1"}));

  EXPECT_EQ(chunk_script_by_length(ideographs(901), 900).size(), 1u);  // one piece is never cut
  // 500 + 401 is 901, one over the limit, so the second paragraph opens a new chunk. That chunk
  // then takes the third, since 401 + 10 is 411.
  const std::string paragraphs = ideographs(500) + "\n\n" + ideographs(401) + "\n\n" + ideographs(10);
  EXPECT_EQ(chunk_script_by_length(paragraphs, 900),
            (std::vector<std::string>{ideographs(500), ideographs(401) + "\n\n" + ideographs(10)}));
  // Without blank lines, single line breaks separate the pieces. The lines measure 3, 3 and 2: 3 +
  // 3 exceeds 5, while 3 + 2 just fits. Joined pieces get "\n\n" whatever break stood between
  // them.
  EXPECT_EQ(chunk_script_by_length("alpha beta gamma\r\ndelta epsilon zeta\r\neta theta", 5),
            (std::vector<std::string>{"alpha beta gamma", "delta epsilon zeta\n\neta theta"}));
}

struct SplitEnv : ProjectEnv {
  std::string id;
  fs::path dir;
  explicit SplitEnv(const std::string& name = "NAME") {
    id = create(name);
    dir = root() / name / "assets/pre_clipped";
  }
  // Entries in extra are assigned last, so they can add options or override the three standard
  // arguments.
  Json process(const std::string& content, bool append, Json extra = Json::object()) const {
    Json args{{"projectId", id}, {"content", content}, {"appendMode", append}};
    for (auto& [k, v] : extra.items()) args[k] = v;
    return ok("process_project_script_text", args);
  }
};

TEST(ScriptSplit, ReplaceWithBackgroundInEnglish) {
  SplitEnv env;
  // Leftovers that replace mode has to handle: a part number the new text does not reach, a
  // background file under the Chinese name although this run writes the English one, and a part
  // with another prefix that must survive.
  write_file(env.dir / "NAME_part05.txt", "old");
  write_file(env.dir / "NAME_背景信息.txt", "old");
  write_file(env.dir / "OTHER_part01.txt", "other project");
  auto r = env.process("---背景信息---\nBackground\n---分割标记1---\nEpisode one\n---分割标记2---\nEpisode two\n", false,
                       {{"uiLanguage", "en-US"}});
  EXPECT_EQ(r, Json::parse(R"({"savedFiles":["NAME_background_info.txt","NAME_part01.txt","NAME_part02.txt"],"savedCount":3,"appendMode":false})"));
  EXPECT_EQ(read_file(env.dir / "NAME_background_info.txt"), "Background");
  EXPECT_EQ(read_file(env.dir / "NAME_part02.txt"), "Episode two");
  EXPECT_FALSE(fs::exists(env.dir / "NAME_part05.txt"));
  EXPECT_FALSE(fs::exists(env.dir / "NAME_背景信息.txt"));
  EXPECT_TRUE(fs::exists(env.dir / "OTHER_part01.txt"));
  EXPECT_TRUE(read_file(env.dir / "NAME_origin.txt").starts_with("---背景信息---"));

  // Only markers: no parts, the old ones gone, the copy rewritten.
  r = env.process("---分割标记1------分割标记2---", false);
  EXPECT_EQ(r["savedCount"], 0);
  EXPECT_FALSE(fs::exists(env.dir / "NAME_part01.txt"));
  // The same kind of marker-only text that replace mode accepts with zero parts is an error in
  // append mode, because there is nothing to add. Blank content is refused in replace mode too.
  EXPECT_EQ(env.err("process_project_script_text", {{"projectId", env.id}, {"content", "---分割标记1---"}, {"appendMode", true}}),
            "未识别到可追加的有效分集内容");
  EXPECT_EQ(env.err("process_project_script_text", {{"projectId", env.id}, {"content", " \n\t"}, {"appendMode", false}}),
            "剧本内容为空");
}

TEST(ScriptSplit, AppendNumbersAfterTheHighestPart) {
  // The characters + ( ) are special in patterns, so this name shows that the prefix is taken
  // literally. Part 50 belongs to "AAB (1)" and must not raise the count: the highest own part is
  // 7, and the next is 08.
  SplitEnv env("A+B (1)");
  for (const char* f : {"A+B (1)_part01.txt", "A+B (1)_part02.txt", "A+B (1)_part07.txt", "AAB (1)_part50.txt",
                        "A+B (1)_part٣.txt"}) {
    write_file(env.dir / f, "x");
  }
  // The byte order mark is kept in the saved part. Gaps in the numbering, here 03 to 06, are not
  // filled.
  auto r = env.process("\xEF\xBB\xBFnew episode", true);
  EXPECT_EQ(r, Json::parse(R"({"savedFiles":["A+B (1)_part08.txt"],"savedCount":1,"appendMode":true})"));
  EXPECT_EQ(read_file(env.dir / "A+B (1)_part08.txt"), "\xEF\xBB\xBFnew episode");
  // Append mode leaves the full-text copy alone and does not create one.
  EXPECT_FALSE(fs::exists(env.dir / "A+B (1)_origin.txt"));
  // Two digits are a minimum width, so 99 is followed by 100.
  write_file(env.dir / "A+B (1)_part99.txt", "x");
  EXPECT_EQ(env.process("more", true)["savedFiles"][0], "A+B (1)_part100.txt");
}

TEST(ScriptSplit, LengthModeLimits) {
  SplitEnv env;
  const std::string text = ideographs(120) + "\n\n" + ideographs(120);
  // The mode name is matched without regard to case. Each paragraph measures 120, so a limit of 50
  // still gives two whole parts.
  EXPECT_EQ(env.process(text, false, {{"splitMode", "LENGTH"}, {"splitLength", 50}})["savedCount"], 2);
  EXPECT_EQ(env.process(text, false, {{"splitMode", "length"}, {"splitLength", 9000}})["savedCount"], 1);
  EXPECT_EQ(env.process(ideographs(900), false, {{"splitMode", "episode"}})["savedCount"], 1);
  // With no options, unmarked text is still split by length: 500 + 401 is one more than 900.
  EXPECT_EQ(env.process(ideographs(500) + "\n\n" + ideographs(401), false)["savedCount"], 2);
  EXPECT_EQ(env.err("process_project_script_text",
                    {{"projectId", env.id}, {"content", "x"}, {"appendMode", false}, {"splitLength", -1}})
                .find("invalid args `splitLength`"),
            0u);
}

// Length parts are written from views into the text: their files hold exactly the chunks, in both
// modes, whatever whitespace lay between the paragraphs; many paragraphs per part pass the
// gathered-write limit.
TEST(ScriptSplit, LengthPartFilesHoldTheChunks) {
  SplitEnv env;
  // 300 + 700 passes 900, so the first chunk is the 300 alone. Each "ab" is a lone word measuring
  // 0, so 1500 of them join 700 + 10 in the second chunk, and the 950 stands alone as the third.
  std::string text = "  \t" + ideographs(300) + "  \n\n \n\n" + ideographs(700) + "\r\n\n\n" + ideographs(10);
  for (int i = 0; i < 1500; ++i) text += "\n\nab";
  text += "\n\n\u3000" + ideographs(950) + "\n\n  ";
  const auto chunks = chunk_script_by_length(text, 900);
  ASSERT_EQ(chunks.size(), 3u);
  for (const bool append : {false, true}) {
    const auto r = env.process(text, append);
    ASSERT_EQ(r["savedCount"], chunks.size());
    // File names come from the reply because the append round continues the numbering of the
    // replace round.
    for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(read_file(env.dir / r["savedFiles"][i].get<std::string>()), chunks[i]);
  }
  std::vector<std::string> lines;
  for (const char* line : {"one", "two", "three", "four"}) lines.push_back(ideographs(400) + line);
  // Each line measures 400, so two fit under 900 and a third would make 1200. The indent and the
  // tab-only line vanish from the result.
  EXPECT_EQ(chunk_script_by_length(lines[0] + "\n " + lines[1] + "\n\t\n" + lines[2] + "\n" + lines[3], 900),
            (std::vector<std::string>{lines[0] + "\n\n" + lines[1], lines[2] + "\n\n" + lines[3]}));
}

TEST(ScriptSplit, ImportFileAndRefusedNames) {
  SplitEnv env;
  write_file(env.home().path() / "script.txt", "第一集内容");
  auto r = env.ok("import_project_script_file",
                  {{"projectId", env.id}, {"sourceFilePath", (env.home().path() / "script.txt").string()}, {"appendMode", false}});
  EXPECT_EQ(r["savedFiles"], Json::parse(R"(["NAME_part01.txt"])"));
  EXPECT_EQ(env.err("import_project_script_file", {{"projectId", "nope"}, {"sourceFilePath", "/x"}, {"appendMode", false}}),
            "项目不存在: nope");

  // A hand-edited name with "/" would put files outside the parts folder.
  write_file(env.root() / "Edited/project_config.json", R"({"project_name":"../../escape"})");
  std::string edited_id;
  // The folder was written by hand, not through create(), so its id has to be looked up in the
  // project list.
  for (const auto& p : env.ok("list_projects", Json::object())) {
    if (p["projectName"] == "../../escape") edited_id = p["id"];
  }
  ASSERT_FALSE(edited_id.empty());
  EXPECT_EQ(env.err("process_project_script_text", {{"projectId", edited_id}, {"content", "text"}, {"appendMode", false}}),
            "项目目录名称无效: ../../escape");
  // From Edited/assets/pre_clipped, "../../escape_origin.txt" would resolve to this path. The next
  // check covers a climb of one level.
  EXPECT_FALSE(fs::exists(env.root() / "Edited/escape_origin.txt"));
  EXPECT_FALSE(fs::exists(env.root() / "Edited/assets/escape_origin.txt"));
}

}  // namespace
}  // namespace lumetra::project

namespace lumetra::project {
namespace {

TEST(ScriptSplit, ConcurrentImportsIntoOneProjectDoNotInterleave) {
  SplitEnv env;
  auto list = load_project_records();
  ASSERT_TRUE(list);
  const ProjectRecord record = **find_project(*list, env.id);
  std::string many, few;
  for (int i = 1; i <= 40; ++i) many += "---分割标记" + std::to_string(i) + "---\nmany " + std::to_string(i) + "\n";
  for (int i = 1; i <= 3; ++i) few += "---分割标记" + std::to_string(i) + "---\nfew " + std::to_string(i) + "\n";
  // Later rounds start from the files of the round before, so the 3-part run also has to clear
  // parts 04 to 40 when it finishes last.
  for (int round = 0; round < 5; ++round) {
    std::thread a([&] { (void)process_script_content_with_split_options(record, many, false, {}, {}, {}); });
    std::thread b([&] { (void)process_script_content_with_split_options(record, few, false, {}, {}, {}); });
    a.join();
    b.join();
    // Whichever ran last owns the whole part set and the full-text copy.
    const std::string origin = read_file(env.dir / "NAME_origin.txt");
    // Only the long text contains "many", so the copy tells which run finished last. Part count
    // and part contents must then agree with it; a mix means the two runs overlapped.
    const bool many_last = origin.find("many") != std::string::npos;
    std::size_t parts = 0;
    for (const auto& e : fs::directory_iterator(env.dir)) {
      const auto name = e.path().filename().string();
      if (name.find("_part") == std::string::npos) continue;
      ++parts;
      EXPECT_EQ(read_file(e.path()).starts_with("many"), many_last) << name;
    }
    EXPECT_EQ(parts, many_last ? 40u : 3u);
  }
}

}  // namespace
}  // namespace lumetra::project
