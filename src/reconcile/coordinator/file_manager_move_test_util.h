// A note or folder moved by the program the way a file manager renames it, for tests of what
// follows a move.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILE_MANAGER_MOVE_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_FILE_MANAGER_MOVE_TEST_UTIL_H_

#include <cstdio>
#include <string>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {

inline base::Result<void> MoveAsAFileManager(Coordinator& c, const TestDir& dir,
                                             const std::string& from, const std::string& to) {
  return c.edits().MoveSubtree(from, to, [&]() -> base::Result<void> {
    (void)base::MakeDirs(base::DirPath(dir / to), 0755);
    if (::rename((dir / from).c_str(), (dir / to).c_str()) != 0) {
      return base::Error::New("rename failed");
    }
    return base::Ok();
  });
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILE_MANAGER_MOVE_TEST_UTIL_H_
