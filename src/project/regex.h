#pragma once
// A compiled PCRE2 pattern with Unicode semantics (UTF + UCP: \d and \s are Unicode classes).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/messages.h"

namespace lumetra::project {

class Regex {
 public:
  static Outcome<Regex> compile(std::string_view pattern);
  // Escapes every ASCII character that is not a letter or digit.
  static std::string escape(std::string_view literal);

  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // capture groups 1..n
  };
  // The subject must be valid UTF-8.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  std::size_t count(std::string_view subject) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lumetra::project
