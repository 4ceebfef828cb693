// The list answer, byte for byte, over configurations of every shape the reader meets: files written by
// the program, hand-edited and older files (aliases, escapes, duplicate keys, odd numbers, a BOM).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "project/record.h"
#include "project_env.h"
#include "support/test_home.h"
#include "util/unicode.h"

namespace lumetra::project {
namespace {

using testing::ProjectEnv;
using lumetra::testing::write_file;

// In UTC this is 2025-01-01 10:00:00. The Written record below stores that same text as its
// creation time and the expected answer has {MTIME} for it, so the test holds only where local
// time is UTC.
constexpr std::time_t kFolderTime = 1735725600;  // every folder's modification time

// Replaces from left to right, in place. The searched text must not be empty, since an empty one
// is found again at each new position and the loop would not end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The next search starts behind the inserted text, so a replacement that contains the searched
  // text is not replaced again. With /r as from and {ROOT} as to, /r/x becomes {ROOT}/x and the
  // search goes on at index 6, the slash.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The table of configurations and the expected text belong together. A new row needs its entry at
// the place where the sort order puts it, and a changed default has to be changed in nearly every
// entry.
TEST(ProjectListOutput, ExactAnswerOverMixedConfigurations) {
  // The request below carries no path, so list_projects has to find the root through what this
  // environment has set up.
  ProjectEnv env;
  // Image paths in the answer depend on this root. The relative assets/style/ink.png of camel is
  // joined to its own folder, and style_paths, whose stored path starts with /old/projects, comes
  // back as assets/a.png under the present style_paths folder. The web address and the
  // drive-letter path in style_web end in null.
  const fs::path root = env.root();
  // Each pair is a folder name and the text of its configuration. A text value may come under
  // several spellings, and a blank or non-text value lets the next one count: blank_name has
  // spaces under projectName and 5 under projectType, so BlankName and T come from the other
  // spellings. A code is different: the projectCode of bad_code ends in G, and the valid
  // project_code beside it is not used instead. Of duplicate keys the last wins whole: the second
  // style in dups leaves nothing of the first one's name or img_url.
  const std::pair<const char*, std::string> configs[] = {
      {"written", ""},  // by write_project_config_file below
      {"camel", R"({"projectName":"Camel","projectType":" 精品流程-流水线模式V2 ","projectMode":"m","scriptLanguage":"English script",
        "redrawTarget":"t","redrawStylePrompt":"p","characterReferenceImageMode":"single","createdAt":"2024-05-06 07:08:09",
        "projectCode":"0123456789abcdef0123456789ABCDEF","videoResolution":{"width":1080,"height":1920,"aspectRatio":"9:16",
        "description":"竖屏","name":"1080_1920"},"style":{"name":"Ink","description":"d","imgUrl":"https://x/y.png",
        "bgColor":"#fff","imgPath":"assets/style/ink.png"}})"},
      {"escapes", R"({"project_name":"Quote \"q\" \\ back\/slash\ttab","redraw_style_prompt":"line1\nline2 \u00e9 \ud83d\ude00",
        "redraw_target":"\b\f\r","created_time":"2024-01-01 00:00:00"})"},
      {"dups", R"({"project_name":"first","project_name":"second","style":{"name":"a","img_url":"u"},"style":{"bg_color":"#000"},
        "video_resolution":{"width":1,"height":2},"video_resolution":"none","created_time":"2024-01-01 00:00:00"})"},
      {"numbers", R"({"x":-1.5e3,"y":[1,2,{"z":null,"w":[true,false]}],"z":{},"project_name":"Numbers","videoResolution":{"width":0,
        "height":4294967295,"aspectRatio":" 9:16 ","aspect_ratio":"ignored","description":"d","name":"n","extra":[]},
        "created_time":"2024-01-01 00:00:00"})"},
      {"minus_zero", R"({"project_name":"MinusZero","videoResolution":{"width":-0,"height":10,"aspect_ratio":"a"}})"},
      {"fraction", R"({"project_name":"Fraction","videoResolution":{"width":1280.0,"height":720}})"},
      {"exponent", R"({"project_name":"Exponent","videoResolution":{"width":1e3,"height":720}})"},
      {"text_width", R"({"project_name":"TextWidth","imageResolution":{"width":"1280","height":720}})"},
      {"too_big", R"({"project_name":"TooBig","image_resolution":{"width":4294967296,"height":720}})"},
      {"huge", R"({"project_name":"Huge","image_resolution":{"width":18446744073709551616,"height":-9223372036854775809}})"},
      {"null_res", R"({"project_name":"NullRes","videoResolution":null,"video_resolution":{"width":640,"height":480}})"},
      {"later_res", R"({"project_name":"LaterRes","image_resolution":{"width":640,"height":480,"name":7},"imageResolution":{}})"},
      {"array", "[]"},
      {"scalar", "\"text\""},
      {"empty", "{}"},
      {"spaces", "\r\n\t { \"project_name\" : \"Spaces\" , \"created_at\" :\"  2023-03-03 03:03:03 \" } \n"},
      {"bom", "\xEF\xBB\xBF{\"project_name\":\"Bom\"}"},
      {"escaped_key", R"({"project\u005fname":"EscapedKey","projectT\u0079pe":"escaped type"})"},
      {"blank_name", R"({"projectName":"   ","project_name":"BlankName","projectType":5,"project_type":"T"})"},
      {"style_text", R"({"project_name":"StyleText","style":"plain"})"},
      {"style_paths", R"({"project_name":"StylePaths","style":{"name":"  ","img_path":"/old/projects/style_paths/assets/a.png",
        "bg_color":null,"description":""}})"},
      {"style_web", R"({"project_name":"StyleWeb","style":{"imgPath":"https://example.com/a.png","img_path":"D:\\w\\Output\\b.png"}})"},
      {"bad_code", R"({"project_name":"BadCode","projectCode":"0123456789abcdef0123456789ABCDEG","project_code":"FEDCBA98765432100123456789ABCDEF"})"},
      {"short_code", R"({"project_name":"ShortCode","project_code":"0123456789abcdef0123456789ABCDE"})"},
      {"chinese_key", "{\"project_name\":\"中文\",\"转绘的风格提示词\":\"  水墨  \",\"createdTime\":\"2022-02-02 02:02:02\"}"},
      {"same_time_B", R"({"project_name":"B","created_time":"2021-01-01 10:00:00"})"},
      {"same_time_a", R"({"project_name":"a","created_time":"2021-01-01 10:00:00"})"},
      {"t_time", R"({"project_name":"c","created_time":"2021-01-01T10:00:00"})"},
      {"no_config", ""},
  };
  for (const auto& [folder, text] : configs) {
    // no_config gets nothing but this folder. It is still in the answer, named after the folder
    // and filled with defaults, as are array, scalar and empty, whose valid JSON holds no keys to
    // read.
    fs::create_directories(root / folder);
    // An empty text means that no file is written. That is not the same as an empty file, which
    // BrokenConfigurationErrors expects to be an error. The written row is passed over here too
    // and gets its file from write_project_config_file.
    if (!text.empty()) write_file(root / folder / "project_config.json", text);
  }
  // This row goes through the program's own writer and then its reader, so it checks that the two
  // agree. Fields left unset here, such as redrawTarget and characterReferenceImageMode, come back
  // as empty strings.
  ProjectRecord written;
  // The answer must give this id back. It is not the one that would be derived from the name
  // Written, so it has to survive in the stored configuration.
  written.id = "abcdef01-2345-6789-abcd-ef0123456789";
  written.projectName = "Written";
  written.projectType = "精品流程-手搓模式";
  written.projectMode = "解说模式";
  written.videoResolution = default_resolution();
  written.style = default_project_style();
  // The path is absolute and lies in the project's own folder, and the answer has the same path.
  // The image itself is not made, so a path is reported without its file.
  written.style.imgPath = (root / "written/assets/style/s.png").string();
  written.scriptLanguage = "中文剧本";
  written.redrawStylePrompt = "风格";
  written.projectPath = (root / "written").string();
  // The same text as kFolderTime gives in UTC. It ties Written with the rows that have no creation
  // time of their own, so its name alone puts it between TooBig and array.
  written.createdAt = "2025-01-01 10:00:00";
  // If the writer fails the test stops here, as the missing file would otherwise show only as one
  // wrong entry in the long comparison.
  ASSERT_TRUE(write_project_config_file(written));
  // This needs a loop of its own after all files are written, because creating a file changes the
  // modification time of its folder. Only the folders are set, not the configuration files, so the
  // {MTIME} values in the answer show that the folder's time is the one reported.
  for (const auto& [folder, text] : configs) {
    // The first entry is the access time and the second the modification time, each as seconds and
    // nanoseconds.
    const struct timespec times[2] = {{kFolderTime, 0}, {kFolderTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root / folder).c_str(), times, 0), 0) << folder;
  }

  // The resolutions in this answer show what the reader accepts. In numbers both 0 and 4294967295
  // are kept, and the -0 of minus_zero reads as 0. With 1280.0, 1e3, the text 1280 or 4294967296
  // as width, the whole resolution is the default, not just the one number. In null_res and
  // later_res the 640 by 480 under one spelling does not show, as the other spelling holds null or
  // an empty object.
  auto r = lumetra::testing::invoke("list_projects", "{}");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  // The root belongs to the test environment, so the expected text can't spell it out. It stands
  // at the start of each projectPath and of the image paths that are not null.
  replace_all(out, root.string(), "{ROOT}");
  // updatedAt is this time in every entry. createdAt is too where a configuration gives no
  // creation time, since the folder's time then takes its place.
  replace_all(out, format_local_timestamp(kFolderTime), "{MTIME}");
  // Entries stand newest first by createdAt, compared as text, and those with the same time by
  // name in byte order. So c comes before B and a, because the T in its time (0x54) is greater
  // than the space in theirs (0x20), and B comes before a. The rows with the folder's time in 2025
  // lead, capitals before small letters. The raw strings join into one text without line breaks,
  // with the opening bracket in the first and the closing one in the last.
  const std::string expected =
      R"json([{"id":"d357d089-989f-2abd-f866-215127d5099d","projectName":"BadCode","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/bad_code","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"21cbd67c-b0e7-19f6-42fe-2fa9a26c8927","projectName":"BlankName","projectType":"T","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/blank_name","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"e3933810-1951-b4d0-7940-8f6b9b11ef12","projectName":"Bom","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/bom","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"c1917468-d55e-caff-b4e6-00ef5fae6fb7","projectName":"EscapedKey","projectType":"escaped type","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/escaped_key","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"bb2e0909-2680-33a9-ace6-df98ab24849d","projectName":"Exponent","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/exponent","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"1b335057-0724-a4f4-6133-585b04ad1d3c","projectName":"Fraction","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/fraction","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"f171571d-7344-d135-4e46-19128faa358a","projectName":"Huge","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/huge","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"6006d409-3e8c-612f-d37a-bfa7cc5e8390","projectName":"LaterRes","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/later_res","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"32f0260b-23ba-e2d0-7b51-364ddd635441","projectName":"MinusZero","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":0,"height":10,"aspectRatio":"a","description":"","name":""},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/minus_zero","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"bf7ca6b6-4f20-04d8-3207-77ee55850d79","projectName":"NullRes","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/null_res","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"b13014b1-3a13-075f-6a14-e41d90cd0fcf","projectName":"ShortCode","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/short_code","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"ce93fd8e-21fa-507c-b2a2-a74b8c3ed36f","projectName":"StylePaths","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":"{ROOT}/style_paths/assets/a.png"},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/style_paths","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"221527fd-e6ce-300b-841c-b8a36ebd5e70","projectName":"StyleText","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/style_text","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"ac21cd05-b8ac-e1d4-0519-c16be2fed548","projectName":"StyleWeb","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/style_web","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"e9fd3b91-01a1-da45-9e38-7e02b11bca67","projectName":"TextWidth","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/text_width","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"321ab3ff-b61f-6dfd-a918-83223d7f7fd4","projectName":"TooBig","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/too_big","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"abcdef01-2345-6789-abcd-ef0123456789","projectName":"Written","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":"{ROOT}/written/assets/style/s.png"},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"风格","characterReferenceImageMode":"","projectPath":"{ROOT}/written","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"dbe42cc0-9c16-704a-a3d6-0127c60b4e16","projectName":"array","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/array","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"2e1cfa82-b035-c26c-bbbd-ae632cea0705","projectName":"empty","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/empty","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"7828cc4e-7c39-bfdc-18c8-69105676250e","projectName":"no_config","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/no_config","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"da3a456b-a70b-340a-d403-8f5748ed4b17","projectName":"scalar","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/scalar","createdAt":"{MTIME}","updatedAt":"{MTIME}"},)json"
      R"json({"id":"01234567-89ab-cdef-0123-456789abcdef","projectName":"Camel","projectType":"精品流程-流水线模式V2","projectMode":"m","videoResolution":{"width":1080,"height":1920,"aspectRatio":"9:16","description":"竖屏","name":"1080_1920"},"style":{"name":"Ink","description":"d","imgUrl":"https://x/y.png","bgColor":"#fff","imgPath":"{ROOT}/camel/assets/style/ink.png"},"scriptLanguage":"English script","redrawTarget":"t","redrawStylePrompt":"p","characterReferenceImageMode":"single","projectPath":"{ROOT}/camel","createdAt":"2024-05-06 07:08:09","updatedAt":"{MTIME}"},)json"
      R"json({"id":"b0640f0f-c460-40e7-139b-bbc43e0a75dc","projectName":"Numbers","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":0,"height":4294967295,"aspectRatio":"9:16","description":"d","name":"n"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/numbers","createdAt":"2024-01-01 00:00:00","updatedAt":"{MTIME}"},)json"
      R"json({"id":"589c8ea0-1acf-6aff-8236-cfbec87be961","projectName":"Quote \"q\" \\ back/slash\ttab","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"\b","redrawStylePrompt":"line1\nline2 é 😀","characterReferenceImageMode":"","projectPath":"{ROOT}/escapes","createdAt":"2024-01-01 00:00:00","updatedAt":"{MTIME}"},)json"
      R"json({"id":"16367aac-b67a-4a01-7c8d-a8ab95682ccb","projectName":"second","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":"#000","imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/dups","createdAt":"2024-01-01 00:00:00","updatedAt":"{MTIME}"},)json"
      R"json({"id":"077a293d-1263-13a4-94b9-137894f60bda","projectName":"Spaces","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/spaces","createdAt":"2023-03-03 03:03:03","updatedAt":"{MTIME}"},)json"
      R"json({"id":"72726d88-18f6-9306-6ceb-69afa364218b","projectName":"中文","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"水墨","characterReferenceImageMode":"","projectPath":"{ROOT}/chinese_key","createdAt":"2022-02-02 02:02:02","updatedAt":"{MTIME}"},)json"
      R"json({"id":"2e7d2c03-a950-7ae2-65ec-f5b5356885a5","projectName":"c","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/t_time","createdAt":"2021-01-01T10:00:00","updatedAt":"{MTIME}"},)json"
      R"json({"id":"df7e70e5-0215-44f4-834b-bee64a9e3789","projectName":"B","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/same_time_B","createdAt":"2021-01-01 10:00:00","updatedAt":"{MTIME}"},)json"
      R"json({"id":"ca978112-ca1b-bdca-fac2-31b39a23dc4d","projectName":"a","projectType":"精品流程-手搓模式","projectMode":"解说模式","videoResolution":{"width":1280,"height":720,"aspectRatio":"16:9","description":"横屏 16:9","name":"1280_720"},"style":{"name":"默认风格","description":null,"imgUrl":null,"bgColor":null,"imgPath":null},"scriptLanguage":"中文剧本","redrawTarget":"","redrawStylePrompt":"","characterReferenceImageMode":"","projectPath":"{ROOT}/same_time_a","createdAt":"2021-01-01 10:00:00","updatedAt":"{MTIME}"}])json";
  // Ids are compared here too. A valid code of 32 hex digits gives the id in lower case, split
  // 8-4-4-4-12, as in camel. Without one, as with the 31 digits of short_code, the id is the first
  // 32 hex digits of the SHA-256 of the project name: the hash of the letter a starts with
  // ca978112ca1bbdca, and the entry named a has ca978112-ca1b-bdca. The name counts, not the
  // folder, so a new name in such a file means a new id.
  EXPECT_EQ(out, expected);
}

// A configuration that is not valid JSON fails the reading with the JSON parser's own words, whatever the
// shape of the fault.
TEST(ProjectListOutput, BrokenConfigurationErrors) {
  // read_project_record is called directly here, so the error is seen as it leaves the reader and
  // no listing stands between.
  lumetra::testing::TestHome home;
  // Nothing here makes the folder; the test counts on write_file to create it with the first case.
  const fs::path folder = home.path() / "Demo";
  // The faults range from a cut-off object and an empty file to misplaced commas, malformed
  // numbers, bad escapes, a raw control character and a byte that is not UTF-8. Many sit under
  // keys for which the record has no field, so the reader must check values it would otherwise
  // skip. The last two texts are balanced but nest 300 arrays deep, at the top and under a key,
  // and must be refused all the same.
  const std::string cases[] = {
      "{broken",
      "",
      R"({"a":1,})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":1e})",
      R"({"a":-01})",
      R"({"a":1.5e+})",
      R"({"a":"\u12"})",
      R"({"a":1 "b":2})",
      R"({"a":[1 2]})",
      R"({"a":nul})",
      R"({,})",
      R"({"a":1,"b"})",
      "{\"a\":\"\x01\"}",
      R"({"a":tru})",
      R"({"a":"\ud800"})",
      R"({"a":"\x"})",
      R"({"a" 1})",
      R"({"a":[1,]})",
      R"({"a":1} x)",
      R"({"a":1}})",
      R"({'a':1})",
      "{\"a\":\"\xff\"}",
      std::string(300, '[') + std::string(300, ']'),
      "{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}",
  };
  // Each round overwrites the same file, so the reader meets one fault at a time.
  for (const auto& text : cases) {
    write_file(folder / "project_config.json", text);
    auto r = read_project_record(folder, "Demo");
    // The lines below need an error to compare, so a text that is read without one ends the test
    // and is shown.
    ASSERT_FALSE(r) << text;
    // For valid UTF-8 the expected words come from util::parse on the same text, so new wording in
    // the parser needs no change here. The case with the byte 0xff has its own message, as the
    // encoding is checked first. The byte 0x01 is valid UTF-8 and so stays a matter for the
    // parser.
    const std::string tail = util::is_valid_utf8(text) ? util::parse(text).error() : "stream did not contain valid UTF-8";
    EXPECT_TRUE(r.error().starts_with("读取项目配置失败: ")) << r.error();
    // Only the two ends of the message are fixed: the prefix above, and here the file's path, a
    // colon and the reason. What stands between prefix and path is left open.
    EXPECT_TRUE(r.error().ends_with((folder / "project_config.json").string() + ": " + tail)) << r.error();
  }
}

}  // namespace
}  // namespace lumetra::project
