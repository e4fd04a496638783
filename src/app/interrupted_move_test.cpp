// A rename that a note linked from many notes undergoes, killed at a random point of its writes:
// the next open finishes it, and every link names the note where it then stands.
#include "app/interrupted_move.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "atomicfile/internal/fault.h"
#include "base/sanitizer.h"
#include "base/walk_names.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vault/move_intent.h"

namespace tavry::app {
namespace {

using reconcile::Disk;
using reconcile::Save;
using reconcile::TestDir;

constexpr int kLinking = 200;
// Under AddressSanitizer each open of the engine over 200 notes takes seconds: a few kill points
// there still cover the sanitizer's look at the paths, the plain build covers the spread.
constexpr int kSeeds = base::kUnderAddressSanitizer ? 5 : 20;

std::string Linking(int i) { return "Linking/L" + std::to_string(i) + ".md"; }

// Renames `from` to `to` in a child process that kills itself at the `kill_at`-th step of the
// atomic writes it makes from then on (0: never); the number of steps it took, when it finished.
int RenameInChild(const TestDir& dir, bool history, const std::string& from, const std::string& to,
                  int kill_at) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    OpenVault vault(dir.root(), history);
    App app(vault.shell());
    static std::atomic<int> steps{0};
    atomicfile::internal::fault_for_testing = [kill_at](atomicfile::internal::Step) {
      if (++steps == kill_at) raise(SIGKILL);
      return 0;
    };
    auto renamed = app.RenameNote(from + ".md", to, UICaller());
    int taken = renamed.ok() ? steps.load() : -1;
    (void)!write(fds[1], &taken, sizeof taken);
    _exit(0);
  }
  close(fds[1]);
  int taken = 0;
  const bool finished = read(fds[0], &taken, sizeof taken) == sizeof taken;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return finished ? taken : 0;
}

// The temporary files of note writes left in the vault's note folders that a later run's sweep
// would not remove: a write cut short leaves its temporary empty or without permission bits, which
// the sweep removes. The file an exchange displaced stays when the kill came before it was read (it
// may be another program's save); here it can only hold a whole earlier text of its note.
std::vector<std::string> KeptTemporaries(const TestDir& dir) {
  std::vector<std::string> found;
  base::WalkNames(dir.root(), [&](const std::string& rel, bool is_dir) {
    if (is_dir) return rel != ".tavry";
    if (rel.find(".tmp") == std::string::npos) return false;
    struct stat st;
    if (lstat((dir.root() + "/" + rel).c_str(), &st) != 0 || (st.st_mode & 07777) == 0 ||
        st.st_size == 0) {
      return false;
    }
    const std::string text = Disk(dir, rel);
    if (text.find("See [[Plan]] and [[Plan#Goals]].\n") == std::string::npos &&
        text.find("See [[Roadmap]] and [[Roadmap#Goals]].\n") == std::string::npos) {
      found.push_back(rel + ": " + text);
    }
    return false;
  });
  return found;
}

class InterruptedRename : public testing::TestWithParam<bool> {};

TEST_P(InterruptedRename, KilledAnywhereTheNextOpenLeavesEveryLinkOnTheNote) {
  const bool history = GetParam();
  TestDir dir;
  Save(dir, "Plan.md", "# Plan\n");
  for (int i = 0; i < kLinking; ++i) {
    Save(dir, Linking(i), "# L" + std::to_string(i) + "\n\nSee [[Plan]] and [[Plan#Goals]].\n");
  }
  const int steps = RenameInChild(dir, history, "Plan", "Roadmap", 0);
  ASSERT_GT(steps, 0) << "the uninterrupted rename failed";
  std::mt19937 rng(183);
  for (int seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const bool forward = Disk(dir, "Plan.md") == "<missing>";
    const std::string from = forward ? "Roadmap" : "Plan", to = forward ? "Plan" : "Roadmap";
    const int kill_at = 1 + static_cast<int>(rng() % static_cast<unsigned>(steps));
    RenameInChild(dir, history, from, to, kill_at);
    {
      OpenVault vault(dir.root(), history);
      FinishInterruptedMove(*vault.shell().Vault(), vault.c());
      EXPECT_FALSE(vault::ReadMoveIntent(vault.v()));
    }
    const bool at_from = Disk(dir, from + ".md") != "<missing>";
    ASSERT_NE(at_from, Disk(dir, to + ".md") != "<missing>") << "one note, at one path";
    const std::string name = at_from ? from : to, other = at_from ? to : from;
    for (int i = 0; i < kLinking; ++i) {
      const std::string text = Disk(dir, Linking(i));
      ASSERT_NE(text.find("[[" + name + "]] and [[" + name + "#Goals]]"), std::string::npos)
          << Linking(i) << " holds " << text << " with the note at " << name;
    }
    EXPECT_EQ(KeptTemporaries(dir), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(EngineAndPlainVault, InterruptedRename, testing::Bool(),
                         [](const auto& info) { return info.param ? "Engine" : "PlainVault"; });

}  // namespace
}  // namespace tavry::app
