#pragma once
// Which windows a page may act on through the window commands: its own, and the ones it opened.
// Without this a player page could move or destroy the main window by naming its label.
#include <map>
#include <mutex>
#include <string>

namespace lumetra::platform {

class WindowReach {
 public:
  void opened(const std::string& opener, const std::string& label);
  bool may_act_on(const std::string& caller, const std::string& target) const;
  // The refusal text.
  static std::string refused_text(const std::string& caller, const std::string& target);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> opener_of_;
};

}  // namespace lumetra::platform
