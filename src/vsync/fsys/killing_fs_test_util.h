// The real disk, with the process killing itself (SIGKILL) just before the k-th call of one
// named step: "replace", "truncate", "rename" or "syncdir". For tests that fork a child to kill.
#ifndef TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_
#define TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "vsync/fsys/hooked_fs_test_util.h"

namespace tavry::vsync::testing {

class KillingFs final : public HookedFs {
 public:
  KillingFs(std::string step, int k)
      : HookedFs([step = std::move(step), left = std::make_shared<int>(k)](std::string_view at) {
          if (at == step && --*left == 0) kill(getpid(), SIGKILL);
          return base::Ok();
        }) {}
};

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_FSYS_KILLING_FS_TEST_UTIL_H_
