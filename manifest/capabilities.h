#pragma once
// Which window may call which framework command ("plugin:<part>|<command>").
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::manifest {

struct Capability {
  std::string identifier;
  std::string window_pattern;
  std::vector<std::string> commands;
};

struct Grant {
  bool local = true;
  std::string window_pattern;
};

class WindowCommandPolicy {
 public:
  explicit WindowCommandPolicy(std::vector<Capability> capabilities);

  // `local`: the call comes from a page this program serves.
  bool allows(std::string_view command, std::string_view window_label, bool local) const;
  // Empty when allowed, else "Command <name> not allowed by ACL".
  std::string check(std::string_view command, std::string_view window_label, bool local) const;

  const std::vector<Capability>& capabilities() const { return capabilities_; }
  const std::map<std::string, std::vector<Grant>, std::less<>>& allowed() const { return allowed_; }
  const std::vector<std::string>& opener_url_scope() const { return opener_scope_; }
  bool opener_allows(std::string_view url) const;

 private:
  std::vector<Capability> capabilities_;
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
  std::vector<std::string> opener_scope_;
};

// "*" stands for any run of characters; everything else matches itself; the whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

std::vector<std::string> core_default_commands();  // the framework's 95
std::vector<Capability> app_capabilities();
const WindowCommandPolicy& window_command_policy();

std::string not_allowed_text(std::string_view command);

}  // namespace lumetra::manifest
