/*
 * Extracts the main text of a Word 97-2003 document from its raw bytes and offers that as the
 * default converter. CompoundFile checks the container header, loads its allocation tables and
 * rebuilds a named stream from its chain of sectors. word97_document_text() asks it for the
 * WordDocument stream and one table stream, finds the piece table through offsets in the first,
 * and passes the characters in document order to TextSink, which produces UTF-8. The converter in
 * use is one shared pointer behind a mutex, filled on first request.
 */
#include "project/legacy_word.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "util/unicode.h"

namespace lumetra::project {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Little-endian: the bytes EC A5 give 0xA5EC. The casts to unsigned char keep bytes from 0x80 up
// from being sign-extended. There is no bounds check, so the caller must know that at + 1 is
// inside the view.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// Compound File Binary container: just enough to read named streams.
class CompoundFile {
 public:
  // The steps build on each other: the header locates the FAT, the FAT is needed to follow the
  // directory and mini FAT chains, and the root directory entry locates the mini stream.
  static std::variant<CompoundFile, std::string> open(std::string_view bytes) {
    CompoundFile cf;
    cf.bytes_ = bytes;
    static constexpr unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // 512 bytes cover the header reads below; the last of the 109 FAT slots sits at 0x4C + 108 * 4
    // = 508 and ends at 512.
    if (bytes.size() < 512 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
      return std::string("not a Word 97-2003 document (compound file signature missing)");
    }
    const unsigned shift = u16(bytes, 0x1E);
    const unsigned mini_shift = u16(bytes, 0x20);
    if ((shift != 9 && shift != 12) || mini_shift != 6) return std::string("unsupported compound file sector size");
    cf.sector_size_ = std::size_t{1} << shift;
    const std::uint32_t fat_sectors = u32(bytes, 0x2C);
    const std::uint32_t dir_start = u32(bytes, 0x30);
    cf.mini_cutoff_ = u32(bytes, 0x38);
    const std::uint32_t minifat_start = u32(bytes, 0x3C);
    std::uint32_t difat_next = u32(bytes, 0x44);
    const std::uint32_t difat_count = u32(bytes, 0x48);
    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fat_list;
    for (std::size_t i = 0; i < 109 && fat_list.size() < fat_sectors; ++i) fat_list.push_back(u32(bytes, 0x4C + i * 4));
    for (std::uint32_t n = 0; n < difat_count && difat_next < kEndOfChain && fat_list.size() < fat_sectors; ++n) {
      auto sec = cf.sector(difat_next);
      if (!sec) return std::string("truncated compound file (DIFAT)");
      const std::size_t per = cf.sector_size_ / 4 - 1;
      for (std::size_t i = 0; i < per && fat_list.size() < fat_sectors; ++i) fat_list.push_back(u32(*sec, i * 4));
      difat_next = u32(*sec, per * 4);
    }
    for (auto s : fat_list) {
      auto sec = cf.sector(s);
      if (!sec) return std::string("truncated compound file (FAT)");
      for (std::size_t i = 0; i < cf.sector_size_ / 4; ++i) cf.fat_.push_back(u32(*sec, i * 4));
    }
    auto dir = cf.chain(dir_start, cf.fat_, false);
    if (!dir) return std::string("broken compound file directory");
    cf.directory_ = std::move(*dir);
    if (cf.directory_.size() < 128) return std::string("empty compound file directory");
    if (minifat_start < kEndOfChain) {
      auto mf = cf.chain(minifat_start, cf.fat_, false);
      if (!mf) return std::string("broken compound file mini FAT");
      for (std::size_t i = 0; i + 4 <= mf->size(); i += 4) cf.minifat_.push_back(u32(*mf, i));
    }
    // Root entry: start of the mini stream.
    const std::uint32_t root_start = u32(cf.directory_, 0x74);
    if (root_start < kEndOfChain) {
      auto ms = cf.chain(root_start, cf.fat_, false);
      if (!ms) return std::string("broken compound file mini stream");
      cf.mini_stream_ = std::move(*ms);
    }
    return cf;
  }

  std::optional<std::string> stream(std::u16string_view name) const {
    for (std::size_t off = 0; off + 128 <= directory_.size(); off += 128) {
      const std::uint16_t name_len = u16(directory_, off + 0x40);
      const unsigned char type = static_cast<unsigned char>(directory_[off + 0x42]);
      // Type 2 is a stream. The name length counts bytes with the closing NUL: "1Table" has 14,
      // and the loop below takes its 6 characters. The name field is 64 bytes long.
      if (type != 2 || name_len < 2 || name_len > 64) continue;
      std::u16string entry;
      for (std::size_t i = 0; i + 2 < name_len; i += 2) entry.push_back(static_cast<char16_t>(u16(directory_, off + i)));
      if (entry != name) continue;
      const std::uint32_t start = u32(directory_, off + 0x74);
      const std::uint32_t size = u32(directory_, off + 0x78);
      // Small streams are packed into the mini stream: with a cutoff of 4096, one of 4095 bytes
      // goes through the mini FAT and one of 4096 through the FAT.
      const bool mini = size < mini_cutoff_;
      auto data = mini ? chain(start, minifat_, true) : chain(start, fat_, false);
      // A chain yields whole units, so a 100-byte mini stream arrives as 128 bytes and is cut
      // back. Fewer bytes than the recorded size count as failure.
      if (!data || data->size() < size) return std::nullopt;
      data->resize(size);
      return data;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string_view> sector(std::uint32_t index) const {
    // The header fills the place before sector 0, hence the + 1: with 512-byte sectors, sector 3
    // starts at 2048.
    const std::size_t at = (static_cast<std::size_t>(index) + 1) * sector_size_;
    if (at + sector_size_ > bytes_.size()) {
      // The last sector of a file may be cut short.
      if (at >= bytes_.size()) return std::nullopt;
      return bytes_.substr(at);
    }
    return bytes_.substr(at, sector_size_);
  }

  std::optional<std::string> chain(std::uint32_t start, const std::vector<std::uint32_t>& table, bool mini) const {
    std::string out;
    std::uint32_t cur = start;
    std::size_t guard = 0;
    const std::size_t unit = mini ? 64 : sector_size_;
    while (cur != kEndOfChain) {
      // A sound chain visits an entry at most once, so taking more steps than the table has
      // entries proves a loop.
      if (cur == kFreeSect || cur >= table.size() || ++guard > table.size()) return std::nullopt;
      if (mini) {
        const std::size_t at = static_cast<std::size_t>(cur) * unit;
        if (at + unit > mini_stream_.size()) return std::nullopt;
        out.append(mini_stream_, at, unit);
      } else {
        auto sec = sector(cur);
        if (!sec) return std::nullopt;
        out.append(*sec);
      }
      cur = table[cur];
    }
    return out;
  }

  // A view, not a copy: the caller's buffer must outlive this object, since stream() still reads
  // sectors from it.
  std::string_view bytes_;
  std::size_t sector_size_ = 512;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> minifat_;
  std::string directory_;
  std::string mini_stream_;
};

// Windows-1252 for the bytes 0x80..0x9F; the rest of an 8-bit piece is Latin-1.
char32_t cp1252(unsigned char c) {
  // The five bytes without a Windows-1252 character (81, 8D, 8F, 90, 9D) map to themselves. Byte
  // 0x93 is entry 19, the left double quote 0x201C.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
  return c;
}

// Word's control characters become plain text; field instructions are dropped, results kept.
class TextSink {
 public:
  void put(char32_t c) {
    // 0x13 opens a field, 0x14 ends its instruction and 0x15 closes it: 0x13 PAGE 0x14 7 0x15
    // leaves just 7. The vector holds one flag per open field, innermost last.
    if (c == 0x13) {
      ++field_depth_;
      in_instruction_.push_back(true);
      return;
    }
    if (c == 0x14) {
      if (!in_instruction_.empty()) in_instruction_.back() = false;
      return;
    }
    if (c == 0x15) {
      if (!in_instruction_.empty()) in_instruction_.pop_back();
      if (field_depth_ > 0) --field_depth_;
      return;
    }
    // Every enclosing field counts, so the result of a field nested in another's instruction is
    // dropped too.
    for (bool instr : in_instruction_) {
      if (instr) return;
    }
    switch (c) {
      case 0x0D: case 0x0B: case 0x0C: case 0x0E: out_.push_back('\n'); return;
      case 0x07: out_.push_back('\t'); return;
      case 0x09: out_.push_back('\t'); return;
      case 0x1E: out_.push_back('-'); return;
      case 0x1F: return;
      default: break;
    }
    if (c < 0x20) return;
    util::append_utf8(out_, c);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  int field_depth_ = 0;
  std::vector<bool> in_instruction_;
};

class Word97Converter final : public LegacyWordConverter {
 public:
  ConverterResult convert(const std::filesystem::path& path) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ConverterNotStarted{"cannot open " + path.string()};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = word97_document_text(bytes);
    // Both alternatives are std::string, so the index alone tells text from error.
    if (r.index() == 0) return std::get<0>(std::move(r));
    return ConverterFailed{std::get<1>(std::move(r))};
  }
};

std::mutex g_converter_mutex;
std::shared_ptr<LegacyWordConverter> g_converter;

}  // namespace

std::variant<std::string, std::string> word97_document_text(std::string_view file_bytes) {
  using R = std::variant<std::string, std::string>;
  auto bad = [](std::string text) { return R(std::in_place_index<1>, std::move(text)); };
  auto opened = CompoundFile::open(file_bytes);
  if (opened.index() == 1) return bad(std::get<1>(opened));
  const auto& cf = std::get<0>(opened);
  auto word = cf.stream(u"WordDocument");
  if (!word) return bad("not a Word document (no WordDocument stream)");
  const std::string& w = *word;
  if (w.size() < 0x1AA || u16(w, 0) != 0xA5EC) return bad("not a Word 97-2003 document (FIB signature missing)");
  const std::uint16_t flags = u16(w, 0x0A);
  if (flags & 0x0100) return bad("the document is encrypted");
  // The FIB's variable parts: csw words, cslw longs, then the FcLcb pairs.
  std::size_t at = 32;
  const std::uint16_t csw = u16(w, at);
  at += 2 + csw * 2u;
  if (at + 2 > w.size()) return bad("truncated FIB");
  const std::uint16_t cslw = u16(w, at);
  const std::size_t lw = at + 2;
  at = lw + cslw * 4u;
  if (at + 2 > w.size() || cslw < 4) return bad("truncated FIB");
  const std::uint32_t ccp_text = u32(w, lw + 12);
  const std::uint16_t cb_fclcb = u16(w, at);
  const std::size_t fclcb = at + 2;
  // For the usual csw of 14 and cslw of 22, lw is 64, fclcb is 154, and pair 33, which locates the
  // piece table, ends at 154 + 34 * 8 = 426, the 0x1AA checked above.
  if (cb_fclcb < 34 || fclcb + 34 * 8 > w.size()) return bad("truncated FIB");
  const std::uint32_t fc_clx = u32(w, fclcb + 33 * 8);
  const std::uint32_t lcb_clx = u32(w, fclcb + 33 * 8 + 4);
  auto table = cf.stream((flags & 0x0200) ? u"1Table" : u"0Table");
  if (!table) return bad("table stream missing");
  const std::string& t = *table;
  if (lcb_clx == 0 || static_cast<std::uint64_t>(fc_clx) + lcb_clx > t.size()) return bad("piece table missing");
  std::size_t p = fc_clx;
  const std::size_t end = p + lcb_clx;
  while (p < end && static_cast<unsigned char>(t[p]) == 0x01) {  // Prc entries before the piece table
    if (p + 3 > end) return bad("broken piece table");
    p += 3 + u16(t, p + 1);
  }
  if (p + 5 > end || static_cast<unsigned char>(t[p]) != 0x02) return bad("broken piece table");
  const std::uint32_t lcb = u32(t, p + 1);
  p += 5;
  // n pieces take n + 1 positions of 4 bytes and n descriptors of 8, or 12n + 4 bytes: an lcb of
  // 28 means 2 pieces, with descriptors from p + 12.
  if (lcb < 4 || p + lcb > end || (lcb - 4) % 12 != 0) return bad("broken piece table");
  const std::size_t pieces = (lcb - 4) / 12;
  TextSink sink;
  std::uint64_t emitted = 0;
  // ccp_text counts the main document's characters; what follows, such as footnotes and headers,
  // is left out.
  for (std::size_t i = 0; i < pieces && emitted < ccp_text; ++i) {
    const std::uint32_t cp_start = u32(t, p + i * 4);
    const std::uint32_t cp_end = u32(t, p + (i + 1) * 4);
    if (cp_end < cp_start) return bad("broken piece table");
    const std::size_t pcd = p + (pieces + 1) * 4 + i * 8;
    const std::uint32_t fc_raw = u32(t, pcd + 2);
    const bool compressed = (fc_raw & 0x40000000u) != 0;
    const std::uint32_t fc = fc_raw & 0x3FFFFFFFu;
    std::uint64_t count = cp_end - cp_start;
    if (emitted + count > ccp_text) count = ccp_text - emitted;
    if (compressed) {
      // An 8-bit piece stores twice its byte offset: 0x40000800 gives fc 0x800 and off 0x400.
      const std::size_t off = fc / 2;
      if (off + count > w.size()) return bad("piece outside the document stream");
      for (std::uint64_t k = 0; k < count; ++k) sink.put(cp1252(static_cast<unsigned char>(w[off + k])));
    } else {
      if (fc + count * 2 > w.size()) return bad("piece outside the document stream");
      for (std::uint64_t k = 0; k < count; ++k) {
        char32_t c = u16(w, fc + k * 2);
        // Surrogate pairs are joined, for example D83D DE00 to 0x10000 + 0xF400 + 0x200 = 0x1F600.
        // A half without its partner in the same piece becomes U+FFFD, as UTF-8 has no form for
        // it.
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < count) {
          const char32_t lo = u16(w, fc + (k + 1) * 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++k;
          }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        sink.put(c);
      }
    }
    // Counted in stored units, as ccp_text is: a surrogate pair counts as two.
    emitted += count;
  }
  return R(std::in_place_index<0>, sink.take());
}

LegacyWordConverter& legacy_word_converter() {
  // The lock covers the pointer; the returned reference lasts until a set call drops the
  // converter's last owner.
  std::lock_guard lock(g_converter_mutex);
  if (!g_converter) g_converter = std::make_shared<Word97Converter>();
  return *g_converter;
}

// Passing null brings the built-in reader back at the next request.
void set_legacy_word_converter(std::shared_ptr<LegacyWordConverter> converter) {
  std::lock_guard lock(g_converter_mutex);
  g_converter = std::move(converter);
}

}  // namespace lumetra::project
