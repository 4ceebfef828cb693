/*
 * Wraps PCRE2 behind a copyable value: compile builds a pattern, and find and count run it over a
 * subject. Copies of a Regex share one compiled code through a shared pointer, while each find or
 * count call creates its own match data, so no match state stays in the object. Positions taken
 * and returned are byte offsets, not character counts.
 */
#include "project/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace lumetra::project {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

namespace {

struct MatchData {
  pcre2_match_data* data;
  // Sized from the pattern, so the offset vector has a pair for each capture group and a
  // successful match does not return 0 for lack of room.
  explicit MatchData(pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
};

}  // namespace

Outcome<Regex> Regex::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(error, buf, sizeof buf);
    return std::unexpected(std::string(reinterpret_cast<const char*>(buf)) + " at offset " + std::to_string(offset));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  Regex r;
  r.impl_ = std::make_shared<Impl>();
  r.impl_->code = code;
  return r;
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char ch : literal) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!plain) out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from) const {
  MatchData local(impl_->code);
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                             PCRE2_NO_UTF_CHECK, local.data, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(local.data);
  Match m;
  m.start = ov[0];
  m.end = ov[1];
  // rc is one more than the highest group that was set. Later groups are therefore absent, and an
  // unset group before it is stored as PCRE2_UNSET offsets.
  for (int i = 1; i < rc; ++i) m.groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
  return m;
}

std::size_t Regex::count(std::string_view subject) const {
  MatchData local(impl_->code);
  std::size_t n = 0, pos = 0;
  while (pos <= subject.size()) {
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), pos,
                               PCRE2_NO_UTF_CHECK, local.data, nullptr);
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(local.data);
    ++n;
    if (ov[1] == ov[0]) {
      if (ov[1] >= subject.size()) break;
      // An empty match would repeat at this offset forever, so step over one whole character: from
      // 0 in "é", pos becomes 1 and then skips the continuation byte to 2.
      pos = ov[1] + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) ++pos;
    } else {
      pos = ov[1];
    }
  }
  return n;
}

}  // namespace lumetra::project
