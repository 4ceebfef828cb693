/*
 * Cuts a script into numbered part files in the project's pre-clip folder. Text is trimmed and
 * repaired to UTF-8, then divided either at its episode markers or, when it has none, into chunks
 * of whole paragraphs measured against a limit. Replace mode saves the original text, deletes the
 * earlier parts and numbers from 1; append mode scans the folder and continues after the largest
 * number. A mutex per project path is held from before the folder is prepared until the result is
 * built, so scanning and writing by two imports in this process do not mix.
 */
#include "project/script_split.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <charconv>
#include <memory>
#include <span>
#include <mutex>
#include <unordered_map>

#include "project/file_access.h"
#include "project/lifecycle.h"
#include "project/regex.h"
#include "util/unicode.h"

namespace lumetra::project {

namespace {

constexpr std::string_view kBackgroundMarker = "---背景信息---";

// Compiled once, on first use; initialisation of a local static is thread-safe. The result is
// dereferenced unchecked, so an edited pattern must still compile. \d also accepts non-ASCII
// digits here because of the Unicode mode.
const Regex& episode_marker() {
  static const Regex re = *Regex::compile("---分割标记\\d+---");
  return re;
}

// Joins parts across a single apostrophe or hyphen: "don't" and "well-known" count as one word
// each, while "a--b" counts as two.
const Regex& english_word() {
  static const Regex re = *Regex::compile("[A-Za-z0-9]+(?:['\u2019-][A-Za-z0-9]+)*");
  return re;
}

std::string trimmed(std::string_view s) { return std::string(util::trim(s)); }

// Pieces between episode markers, trimmed, empty ones dropped.
std::vector<std::string> episodes_between_markers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    auto m = episode_marker().find(text, pos);
    // Without a further marker the piece runs to the end of the text, and the loop stops after
    // storing it.
    const auto piece = text.substr(pos, m ? m->start - pos : std::string_view::npos);
    auto t = trimmed(piece);
    if (!t.empty()) out.push_back(std::move(t));
    if (!m) break;
    pos = m->end;
  }
  return out;
}

// Plain system calls: an import writes one file per part, often over a thousand.
std::error_code write_whole(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  // write may take fewer bytes than asked, so the view shrinks by what was written until nothing
  // is left.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::error_code(err, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close can report a delayed write error, which would otherwise be lost. EINTR is not counted as
  // a failure, and the call is not repeated, since the descriptor may already be released.
  if (::close(fd) != 0 && errno != EINTR) return std::error_code(errno, std::generic_category());
  return {};
}

// The pieces joined by blank lines, written with gathered writes: a large import makes over a thousand
// part files, and copying each part into a string of its own first costs more than writing it.
std::error_code write_joined(const fs::path& path, std::span<const std::string_view> pieces) {
  static constexpr std::string_view kGap = "\n\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  std::vector<iovec> parts;
  parts.reserve(pieces.size() * 2);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // iovec has a non-const pointer because reads use it too; writev only reads through it, so the
    // cast does not lead to changes in the text.
    if (i > 0) parts.push_back({const_cast<char*>(kGap.data()), kGap.size()});
    parts.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
  }
  std::size_t next = 0;
  while (next < parts.size()) {
    // Empty pieces are passed over here, because a writev with nothing to write returns 0 and the
    // loop would never move on.
    if (parts[next].iov_len == 0) {
      ++next;
      continue;
    }
    // One call accepts at most IOV_MAX buffers; a longer list goes out over several rounds.
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::error_code(err, std::generic_category());
    }
    // Skip what was written; a partial write leaves the rest of one piece.
    std::size_t done = static_cast<std::size_t>(n);
    while (done > 0 && next < parts.size()) {
      const std::size_t take = std::min(done, parts[next].iov_len);
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + take;
      parts[next].iov_len -= take;
      done -= take;
      if (parts[next].iov_len == 0) ++next;
    }
  }
  if (::close(fd) != 0 && errno != EINTR) return std::error_code(errno, std::generic_category());
  return {};
}

// Length chunks of a text without episode markers: paragraphs (blank-line separated, or lines when
// there is no blank line) trimmed, the empty ones dropped, gathered until their measure passes the
// limit. visit(pieces) gets each chunk's pieces, which are views into text, and answers whether to go on.
template <class Visit>
void for_each_length_chunk(std::string_view text, std::uint64_t limit, Visit&& visit) {
  // One blank line anywhere switches the whole text to blank-line separation, so single line feeds
  // then stay inside their paragraph.
  const std::string_view sep = text.find("\n\n") == std::string_view::npos ? "\n" : "\n\n";
  std::vector<std::string_view> current;
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto at = text.find(sep, pos);
    const auto p = util::trim(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    // One past the end is the stop value, since pos equal to the size is still a valid, empty last
    // piece.
    pos = at == std::string_view::npos ? text.size() + 1 : at + sep.size();
    if (p.empty()) continue;
    const auto m = measure_script_text(p);
    total += m;
    // The chunk is handed over before the paragraph that would pass the limit is added. With a
    // limit of 100 and paragraphs of 60, 30 and 40, the first two form a chunk and the total
    // restarts at 40. A single paragraph above the limit is not cut; it becomes a chunk of its
    // own.
    if (total > limit && !current.empty()) {
      if (!visit(std::span<const std::string_view>(current))) return;
      current.clear();
      total = m;
    }
    current.push_back(p);
  }
  if (!current.empty()) visit(std::span<const std::string_view>(current));
}

// Imports into one project run one at a time, so two runs never interleave their part files.
std::shared_ptr<std::mutex> import_lock_for(const std::string& project_path) {
  static std::mutex guard;
  static std::unordered_map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[project_path];
  auto m = slot.lock();
  if (!m) {
    m = std::make_shared<std::mutex>();
    slot = m;
  }
  return m;
}

// Needed beside \d, which in Unicode mode also matches digits that from_chars cannot parse.
bool is_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool has_episode_marker(std::string_view text) { return episode_marker().find(text).has_value(); }

// Counts the non-whitespace characters in n and those from U+4E00 to U+9FFF in k. If k reaches a
// tenth of n, rounded down, k is the measure; otherwise the words are counted. With n = 25 the
// threshold is 2, so k = 3 returns 3, while k = 1 leads to the word count.
std::uint64_t measure_script_text(std::string_view text) {
  std::uint64_t n = 0, k = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      ++pos;
      // Handles ASCII without decoding; 0x09 to 0x0D are the whitespace controls from tab to
      // carriage return.
      if (c != ' ' && (c < 0x09 || c > 0x0D)) ++n;
      continue;
    }
    const char32_t cp = util::next_code_point(text, pos);
    if (util::is_unicode_whitespace(cp)) continue;
    ++n;
    if (cp >= 0x4E00 && cp <= 0x9FFF) ++k;
  }
  if (n == 0) return 0;
  if (k >= n / 10) return k;
  return english_word().count(text);
}

// The background is the text before the first background marker or, if that is blank, the first
// piece after it. "X", marker, "A", episode marker, "B" gives background X and episodes A and B;
// without X, A is the background and B the only episode. Without a background marker the
// background stays unset.
SplitScript split_script_background_and_episodes(std::string_view raw) {
  SplitScript out;
  const std::string_view text = util::trim(raw);
  if (text.empty()) return out;
  const auto at = text.find(kBackgroundMarker);
  if (at == std::string_view::npos) {
    out.episodes = episodes_between_markers(text);
    return out;
  }
  auto head = trimmed(text.substr(0, at));
  const auto tail = util::trim(text.substr(at + kBackgroundMarker.size()));
  auto episodes = episodes_between_markers(tail);
  if (!head.empty()) episodes.insert(episodes.begin(), std::move(head));
  if (!episodes.empty()) {
    out.background = std::move(episodes.front());
    episodes.erase(episodes.begin());
  }
  out.episodes = std::move(episodes);
  return out;
}

// Episode markers take precedence: the limit is then ignored and a background is left out of the
// result. Otherwise the pieces of a chunk are joined by a blank line, even if the source had
// single line feeds.
std::vector<std::string> chunk_script_by_length(std::string_view raw, std::uint64_t limit) {
  const std::string_view text = util::trim(raw);
  if (text.empty()) return {};
  if (has_episode_marker(text)) return split_script_background_and_episodes(text).episodes;
  std::vector<std::string> chunks;
  for_each_length_chunk(text, limit, [&](std::span<const std::string_view> pieces) {
    std::string& chunk = chunks.emplace_back();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) chunk.append("\n\n");
      chunk.append(pieces[i]);
    }
    return true;
  });
  return chunks;
}

// A language value starting with lower-case "en", such as "en-US", selects the English name; an
// absent or different one selects the Chinese name.
std::string background_info_file_name(const ProjectRecord& record, const std::optional<std::string>& ui) {
  if (ui && ui->size() >= 2 && ui->compare(0, 2, "en") == 0) return record.projectName + "_background_info.txt";
  return record.projectName + "_背景信息.txt";
}

// Pads to at least two digits: 7 gives "_part07" and 123 gives "_part123".
std::string script_part_file_name(std::string_view name, std::uint64_t number) {
  std::string n = std::to_string(number);
  if (n.size() < 2) n.insert(0, 2 - n.size(), '0');
  return std::string(name) + "_part" + n + ".txt";
}

Outcome<std::string> write_script_part_file(const ProjectRecord& record, const fs::path& dir, std::uint64_t number,
                                            std::string_view text) {
  auto name = script_part_file_name(record.projectName, number);
  if (auto ec = write_whole(dir / name, util::trim(text))) {
    return fail_with("写入剧本分片失败", "Failed to write the script segment", ec);
  }
  return name;
}

Outcome<Json> process_script_content_with_split_options(const ProjectRecord& record, std::string_view raw_content,
                                                        bool append_mode, const std::optional<std::string>& ui,
                                                        const std::optional<std::string>& split_mode,
                                                        std::optional<std::uint64_t> split_length) {
  // The patterns run without UTF checks, so the text must be valid UTF-8 once, here.
  std::string repaired;
  // content may become a view into repaired, which is why that string is declared outside the
  // block and must live as long as content.
  std::string_view content = util::trim(raw_content);
  if (!util::is_valid_utf8(content)) {
    repaired = util::to_valid_utf8(content);
    content = util::trim(repaired);
  }
  if (content.empty()) return fail("剧本内容为空", "The script content is empty");
  // The name becomes part of every file name: one with "/" or NUL would write outside the folder.
  if (record.projectName.find('/') != std::string::npos || record.projectName.find('\0') != std::string::npos) {
    return fail_with("项目目录名称无效", "The project directory name is invalid", record.projectName);
  }
  // Declared before the guard so that it is destroyed after it; the mutex must still exist when it
  // is unlocked.
  const auto import_lock = import_lock_for(record.projectPath);
  std::lock_guard serialised(*import_lock);
  LUMETRA_TRY(auto guarded, guard_project_path(record, "assets/pre_clipped"));
  const fs::path dir = guarded.real;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail_with("创建剧本目录失败", "Failed to create the script directory", ec);

  const bool length_mode = split_mode && util::ascii_lower(*split_mode) == "length";
  std::uint64_t limit = 900;
  // The requested length counts only in length mode and is held to 100 to 5000, so 50 becomes 100.
  // In other modes 900 still applies to text without markers.
  if (length_mode && split_length) limit = std::clamp<std::uint64_t>(*split_length, 100, 5000);
  std::vector<std::string> saved;
  const std::string& name = record.projectName;
  // The name goes into patterns below. Unescaped, a project called "a.b" would also match the
  // files of "axb".
  const std::string escaped = Regex::escape(name);

  auto list_entries = [&](auto&& visit) -> VoidOutcome {
    std::error_code lec;
    fs::directory_iterator it(dir, lec);
    if (lec) return fail_with("读取剧本目录失败", "Failed to read the script directory", lec);
    // On error, increment turns the iterator into the end iterator, so lec has to be checked after
    // the loop to tell a failure from a finished listing.
    for (; it != fs::directory_iterator(); it.increment(lec)) {
      LUMETRA_CHECK(visit(it->path()));
    }
    if (lec) return fail_with("读取剧本目录项失败", "Failed to read a script directory entry", lec);
    return {};
  };
  struct stat st {};
  const bool inspectable = ::stat(dir.c_str(), &st) == 0;

  // Length parts go straight from the text to their files.
  auto write_length_parts = [&](std::uint64_t first) -> VoidOutcome {
    VoidOutcome result;
    std::uint64_t number = first;
    for_each_length_chunk(content, limit, [&](std::span<const std::string_view> pieces) {
      auto file = script_part_file_name(name, number++);
      if (auto wec = write_joined(dir / file, pieces)) {
        result = fail_with("写入剧本分片失败", "Failed to write the script segment", wec);
        // Returning false stops the chunking, and the failure kept in result is what the caller
        // receives. Parts already written stay on disk.
        return false;
      }
      saved.push_back(std::move(file));
      return true;
    });
    return result;
  };
  const bool marked = has_episode_marker(content);

  if (append_mode) {
    // Trimmed and not empty, a text without markers always makes at least one length part.
    std::vector<std::string> parts;
    // Only the episodes are taken here; a background in appended content is not written.
    if (marked) parts = split_script_background_and_episodes(content).episodes;
    if (marked && parts.empty()) return fail("未识别到可追加的有效分集内容", "No valid episode content was found to append");
    std::uint64_t first = 1;
    if (inspectable) {
      auto re = Regex::compile("^" + escaped + "_part(\\d+)\\.txt$");
      if (!re) return fail_with("创建剧本分片匹配规则失败", "Failed to create the script segment matching rule", re.error());
      std::optional<std::uint64_t> largest;
      LUMETRA_CHECK(list_entries([&](const fs::path& p) -> VoidOutcome {
        const std::string file = p.filename().native();
        if (!util::is_valid_utf8(file)) return {};
        auto m = re->find(file);
        if (!m || m->groups.empty()) return {};
        const auto digits = std::string_view(file).substr(m->groups[0].first, m->groups[0].second - m->groups[0].first);
        if (!is_ascii_digits(digits)) return {};
        std::uint64_t v = 0;
        auto [ptr, err] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (err != std::errc() || ptr != digits.data() + digits.size()) return {};
        // The largest number counts, not the number of files: with parts 01, 02 and 07 present,
        // the next is 08, so gaps are not filled. Numbers too big for 64 bits were skipped above.
        if (!largest || v > *largest) largest = v;
        return {};
      }));
      if (largest) first = *largest + 1;
    }
    if (!marked) LUMETRA_CHECK(write_length_parts(first));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      LUMETRA_TRY(auto file, write_script_part_file(record, dir, first + i, parts[i]));
      saved.push_back(std::move(file));
    }
  } else {
    // The original is written before any old part is deleted, so a failure here leaves the earlier
    // parts in place. Its name does not fit the cleanup pattern below.
    if (auto wec = write_whole(dir / (name + "_origin.txt"), content)) {
      return fail_with("写入原始剧本失败", "Failed to write the original script", wec);
    }
    if (inspectable) {
      auto re = Regex::compile("^" + escaped + "_part\\d+\\.txt$");
      if (!re) return fail_with("创建剧本清理匹配规则失败", "Failed to create the script cleanup matching rule", re.error());
      const std::string bg_zh = name + "_背景信息.txt", bg_en = name + "_background_info.txt";
      LUMETRA_CHECK(list_entries([&](const fs::path& p) -> VoidOutcome {
        const std::string file = p.filename().native();
        if (!util::is_valid_utf8(file)) return {};
        // Both background names are removed, since an earlier import may have run with the other
        // interface language.
        if (file != bg_zh && file != bg_en && !re->find(file)) return {};
        if (::unlink(p.c_str()) != 0) {
          return fail_with("删除旧剧本分片失败", "Failed to delete the previous script segment",
                           std::error_code(errno, std::generic_category()));
        }
        return {};
      }));
    }
    std::vector<std::string> parts;
    if (marked) {
      auto split = split_script_background_and_episodes(content);
      if (split.background && !util::is_blank(*split.background)) {
        const auto bg_name = background_info_file_name(record, ui);
        if (auto wec = write_whole(dir / bg_name, util::trim(*split.background))) {
          return fail_with("写入背景信息失败", "Failed to write the background information", wec);
        }
        saved.push_back(bg_name);
      }
      parts = std::move(split.episodes);
    } else if (measure_script_text(content) > limit) {
      LUMETRA_CHECK(write_length_parts(1));
    } else {
      parts.emplace_back(content);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      LUMETRA_TRY(auto file, write_script_part_file(record, dir, i + 1, parts[i]));
      saved.push_back(std::move(file));
    }
  }
  Json out = Json::object();
  // Holds file names without the folder, in the order written; in replace mode a background file
  // comes first.
  out["savedFiles"] = saved;
  out["savedCount"] = saved.size();
  out["appendMode"] = append_mode;
  return out;
}

}  // namespace lumetra::project
