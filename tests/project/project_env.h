#pragma once
// A test home with a projects root, and shortcuts for driving the project commands through
// lumetra-invoke.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings.h"
#include "support/test_home.h"
#include "util/json.h"

namespace lumetra::project::testing {

namespace fs = std::filesystem;

class ProjectEnv {
 public:
  ProjectEnv() { settings::reset_cache_for_tests(); }
  ~ProjectEnv() { settings::reset_cache_for_tests(); }

  const lumetra::testing::TestHome& home() const { return home_; }
  fs::path root() const { return home_.path() / "projects"; }

  // The answer of a command that must succeed.
  Json ok(const std::string& command, const Json& args) const {
    auto r = lumetra::testing::invoke(command, args.dump());
    EXPECT_EQ(r.exit_code, 0) << command << " " << args.dump() << ": " << r.err;
    auto parsed = util::parse(r.out);
    return parsed ? *parsed : Json();
  }
  // The error text of a command that must fail.
  std::string err(const std::string& command, const Json& args) const {
    auto r = lumetra::testing::invoke(command, args.dump());
    EXPECT_EQ(r.exit_code, 1) << command << " " << args.dump() << " answered " << r.out;
    return r.err;
  }

  static Json input(const std::string& name, const std::string& type = "精品流程-手搓模式",
                    const std::string& mode = "解说模式") {
    return Json{{"projectName", name},
                {"projectType", type},
                {"projectMode", mode},
                {"videoResolution",
                 {{"width", 1280}, {"height", 720}, {"aspectRatio", "16:9"}, {"description", "横屏 16:9"}, {"name", "1280_720"}}},
                {"style", {{"name", "默认风格"}}},
                {"scriptLanguage", "中文剧本"}};
  }

  // Creates a project and answers its id.
  std::string create(const std::string& name) const {
    return ok("create_project", Json{{"input", input(name)}})["id"].get<std::string>();
  }

 private:
  lumetra::testing::TestHome home_;
};

}  // namespace lumetra::project::testing
