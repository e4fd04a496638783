/*
 * Checks the folder lookups by changing the process environment around each call and comparing the
 * path or the error text. ScopedEnv objects make the changes and undo them in reverse order of
 * declaration, so one variable can be overridden again in an inner scope. The environment is
 * shared by the whole process, so the overrides hold for any code that runs during their scope.
 */
#include "base/user_dirs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavry::base {
namespace {

// Sets a variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* was = std::getenv(name)) was_ = was;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty was_ means the variable was unset, which differs from set to ""; unsetting brings
    // that state back.
    if (was_) {
      setenv(name_, was_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the wrong moment.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> was_;
};

TEST(UserDirs, AnAbsoluteVariableElseTheFolderUnderHome) {
  struct Case {
    std::optional<std::string> var, home;
    std::string want;  // a path, or the error text
  };
  const Case cases[] = {
      {"/x/conf", "/home/ana", "/x/conf"},
      {"/x/conf", std::nullopt, "/x/conf"},
      {"conf", "/home/ana", "/home/ana/.config"},  // relative: ignored
      {"./conf", "/home/ana", "/home/ana/.config"},
      {"", "/home/ana", "/home/ana/.config"},
      {std::nullopt, "/home/ana", "/home/ana/.config"},
      {"conf", "", "neither $XDG_CONFIG_HOME nor $HOME are defined"},
      {std::nullopt, std::nullopt, "neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const Case& c : cases) {
    ScopedEnv var("XDG_CONFIG_HOME", c.var);
    // Both overrides end with each iteration, so no case sees the values of the one before.
    ScopedEnv home("HOME", c.home);
    auto got = UserConfigDir();
    EXPECT_EQ(got.ok() ? *got : got.error().Text(), c.want)
        << "XDG_CONFIG_HOME=" << c.var.value_or("(unset)")
        << " HOME=" << c.home.value_or("(unset)");
  }
}

TEST(UserDirs, EachFolderHasItsOwnVariableAndFallback) {
  ScopedEnv home("HOME", "/home/ana");
  ScopedEnv cache("XDG_CACHE_HOME", "rel");
  ScopedEnv data("XDG_DATA_HOME", "rel");
  EXPECT_EQ(*UserCacheDir(), "/home/ana/.cache");
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", "run/user");
    EXPECT_EQ(*UserRuntimeOrCacheDir(), "/home/ana/.cache");
    // Saves "run/user" as the old value; at the end of the block it is put back first, and then
    // the outer object restores what preceded the test.
    ScopedEnv runtime_abs("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(*UserRuntimeOrCacheDir(), "/run/user/7");
  }
  EXPECT_EQ(*UserDataDir(), "/home/ana/.local/share");
  {
    // XDG_DATA_HOME and XDG_CACHE_HOME still hold "rel", so without HOME both lookups run out of
    // choices.
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(UserDataDir().error().Text(), "neither $XDG_DATA_HOME nor $HOME are defined");
    EXPECT_EQ(UserCacheDir().error().Text(), "neither $XDG_CACHE_HOME nor $HOME are defined");
  }
  ScopedEnv data_abs("XDG_DATA_HOME", "/d");
  EXPECT_EQ(*UserDataDir(), "/d");
}

}  // namespace
}  // namespace tavry::base
