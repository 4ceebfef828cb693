/*
 * Checks how script text is taken from .docx, .doc and other files, and how the file picker gets
 * its defaults. The extension selects the path: a .docx is unpacked and its XML reduced to text, a
 * .doc goes through a replaceable converter, and the rest is read as plain text. The tests build
 * their zip files with libarchive and take the .doc from a fixture. The final test repeats the
 * main paths through the commands.
 */
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include "project/legacy_word.h"
#include "project/script_source.h"
#include "project_env.h"

namespace lumetra::project {
namespace {

namespace fs = std::filesystem;
using testing::ProjectEnv;
using lumetra::testing::read_file;
using lumetra::testing::write_file;

// Built from the source directory, so the fixture is found whatever the working directory is.
const fs::path kLegacyDoc = fs::path(LUMETRA_SOURCE_DIR) / "tests/fixtures/project/legacy.doc";

// Writes the entries in the given order. The ASSERT inside returns from this helper only, not from
// the test that called it, which is also why it must return void.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, data] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    // The size has to be set before the header is written, and the header has to come before the
    // data.
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  // Closing writes the zip's central directory, which readers need to find the entries.
  archive_write_close(a);
  archive_write_free(a);
}

std::string document_xml(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="x"><w:body>)" + body +
         "</w:body></w:document>";
}

// Each closing w:p becomes a newline and other tags vanish, so w:tab and w:br leave nothing
// between a and b. The five named entities are decoded once: &amp;lt; becomes &lt; and not <.
// Numeric references stay as they are. An empty <> or a < that is never closed is ordinary text,
// while <a<b> counts as one tag.
TEST(ScriptSource, DocxBodyTransform) {
  struct Case {
    std::string xml, text;
  } cases[] = {
      {document_xml("<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p><w:r><w:t>B</w:t></w:r></w:p>"), "A\nB\n"},
      {"<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r></w:p>", "ab\n"},
      {"&amp;lt; &amp;quot; &lt;&gt;&amp;&quot;&apos; &#20013; &#x4E2D;", "&lt; &quot; <>&\"' &#20013; &#x4E2D;"},
      {"a <> b < c", "a <> b < c"},
      {"x<a<b>y", "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(docx_body_text(c.xml), c.text) << c.xml;
}

TEST(ScriptSource, ReadsByExtension) {
  lumetra::testing::TestHome home;
  const auto dir = home.path();
  write_zip(dir / "Script.DOCX", {{"[Content_Types].xml", "<Types/>"},
                                  {"word/document.xml", document_xml("<w:p><w:r><w:t>A</w:t></w:r></w:p><w:p><w:t>B</w:t></w:p>")}});
  // A valid zip without word/document.xml; it must give a different error from fake.docx, which is
  // no zip at all.
  write_zip(dir / "nobody.docx", {{"word/other.xml", "<x/>"}});
  write_file(dir / "fake.docx", "not a zip at all, just text");
  write_file(dir / "bom.md", "\xEF\xBB\xBFline\r\n");
  // These four bytes are not valid UTF-8, and each one turns into its own replacement character.
  write_file(dir / "gbk.txt", "\xD6\xD0\xCE\xC4");
  // A name that is only a dot and letters has no extension, so this file is read as plain text.
  write_file(dir / ".docx", "plain");
  write_file(dir / "noext", "plain too");
  fs::create_directories(dir / "folder.txt");
  fs::copy_file(kLegacyDoc, dir / "notes.Doc");

  EXPECT_EQ(read_script_source_text((dir / "Script.DOCX").string()), "A\nB\n");
  EXPECT_EQ(read_script_source_text("  " + (dir / "notes.Doc").string() + " "), "Hello Word 97\n旧版文档\n");
  // Plain text keeps its byte order mark and its CRLF line ending.
  EXPECT_EQ(read_script_source_text((dir / "bom.md").string()), "\xEF\xBB\xBFline\r\n");
  EXPECT_EQ(read_script_source_text((dir / "gbk.txt").string()), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(read_script_source_text((dir / ".docx").string()), "plain");
  EXPECT_EQ(read_script_source_text((dir / "noext").string()), "plain too");

  const auto missing = (dir / "missing.txt").string();
  // The path is trimmed before use, so the message shows it without the spaces.
  EXPECT_EQ(read_script_source_text(" " + missing + " ").error(), "剧本文件不存在: " + missing);
  EXPECT_EQ(read_script_source_text((dir / "folder.txt").string()).error(),
            "剧本路径不是文件: " + (dir / "folder.txt").string());
  EXPECT_TRUE(read_script_source_text((dir / "fake.docx").string()).error().starts_with("解析 Word 文档失败: "));
  EXPECT_TRUE(read_script_source_text((dir / "nobody.docx").string()).error().starts_with("读取 Word 正文失败: "));

  // Not a Word binary file: the converter's own complaint follows the message.
  write_file(dir / "bad.doc", "plain text pretending");
  EXPECT_TRUE(read_script_source_text((dir / "bad.doc").string()).error().starts_with("读取旧版 Word 文档失败: "));
}

TEST(ScriptSource, ConverterFailuresKeepTheirTexts) {
  struct Fake : LegacyWordConverter {
    ConverterResult result;
    // Ignores the path, so the content of a.doc does not matter; the file only has to exist.
    ConverterResult convert(const fs::path&) override { return result; }
  };
  lumetra::testing::TestHome home;
  write_file(home.path() / "a.doc", "x");
  const auto path = (home.path() / "a.doc").string();
  auto fake = std::make_shared<Fake>();
  // The test keeps its own pointer to the same object, so changing result later changes what the
  // installed converter answers.
  set_legacy_word_converter(fake);
  // A complaint that is blank after trimming is replaced by advice to convert the file.
  fake->result = ConverterFailed{"  \n"};
  EXPECT_EQ(read_script_source_text(path).error(), "读取旧版 Word 文档失败，请先转为 .txt 或 .docx");
  fake->result = ConverterFailed{" broken file \n"};
  EXPECT_EQ(read_script_source_text(path).error(), "读取旧版 Word 文档失败: broken file");
  fake->result = ConverterNotStarted{"no such program"};
  EXPECT_EQ(read_script_source_text(path).error(), "读取旧版 Word 文档失败: no such program");
  // Removes the fake so that it does not stay installed for later tests.
  set_legacy_word_converter(nullptr);
}

TEST(ScriptSource, WordBinaryReaderRejectsDamage) {
  const std::string good = read_file(kLegacyDoc);
  // Proves that the whole fixture can be read, so the failures below come from the cuts alone.
  ASSERT_EQ(std::get<0>(word97_document_text(good)), "Hello Word 97\n旧版文档\n");
  for (std::size_t cut : {std::size_t{0}, std::size_t{100}, std::size_t{600}, good.size() - 1000}) {
    auto r = word97_document_text(std::string_view(good).substr(0, cut));
    // Index 1 is the error alternative; a cut file must not yield partial text.
    EXPECT_EQ(r.index(), 1u) << cut;
  }
}

// Entries are trimmed, freed of leading dots and lower-cased, then empty, invalid and repeated
// ones are dropped in order: .TXT and txt leave one txt, and m!d is refused. If nothing remains,
// the default list is used.
TEST(ScriptSource, PanelDefaults) {
  struct Case {
    std::optional<std::vector<std::string>> in;
    std::vector<std::string> out;
  } cases[] = {
      {std::vector<std::string>{" .TXT", "txt", "", "m!d", "..srt"}, {"txt", "srt"}},
      {std::nullopt, {"txt", "doc", "docx"}},
      {std::vector<std::string>{}, {"txt", "doc", "docx"}},
      {std::vector<std::string>{"", ".", " .. "}, {"txt", "doc", "docx"}},
  };
  for (const auto& c : cases) EXPECT_EQ(source_file_extensions_or_default(c.in), c.out);
  EXPECT_EQ(script_file_filter_label_or_default("Select script file", std::nullopt), "Script files (*.txt *.doc *.docx)");
  EXPECT_EQ(script_file_filter_label_or_default("选择剧本文件", std::nullopt), "剧本文件 (*.txt *.doc *.docx)");
  // An empty label that was given explicitly is kept; only a missing one gets a default, whose
  // language follows the title.
  EXPECT_EQ(script_file_filter_label_or_default("x", std::string()), "");
}

TEST(ScriptSource, Commands) {
  ProjectEnv env;
  const auto record = env.home().path() / "record.jsonl";
  // The first variable supplies the dialog's answer, and the second names the file that records
  // what the dialog was asked.
  auto picked = lumetra::testing::invoke("select_project_script_source_file", R"({"extensions":["srt"]})",
                                         {{"LUMETRA_HEADLESS_DIALOGS", R"(["/tmp/some file.srt"])"},
                                          {"LUMETRA_HEADLESS_RECORD", record.string()}});
  EXPECT_EQ(picked.out, "\"/tmp/some file.srt\"") << picked.err;
  const auto seen = read_file(record);
  EXPECT_NE(seen.find("选择剧本文件"), std::string::npos) << seen;
  // The default label lists the standard extensions even though the filter itself was narrowed to
  // srt.
  EXPECT_NE(seen.find("剧本文件 (*.txt *.doc *.docx)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"srt\""), std::string::npos) << seen;
  // A null in the list of answers stands for a cancelled dialog, which is a null result and not an
  // error.
  auto cancelled = lumetra::testing::invoke("select_project_script_source_file", "{}", {{"LUMETRA_HEADLESS_DIALOGS", "[null]"}});
  EXPECT_EQ(cancelled.out, "null") << cancelled.err;

  EXPECT_EQ(env.ok("read_project_script_source_file", {{"sourceFilePath", kLegacyDoc.string()}}), "Hello Word 97\n旧版文档\n");
  EXPECT_EQ(env.err("read_project_script_source_file", {{"sourceFilePath", "/nonexistent/x.txt"}}),
            "剧本文件不存在: /nonexistent/x.txt");
}

}  // namespace
}  // namespace lumetra::project
