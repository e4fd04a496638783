#include "vault/watcher.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>

#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using namespace std::chrono_literals;

// What the hooks were told, in order.
class Seen {
 public:
  void Note(const std::string& rel, bool removed) {
    std::lock_guard<std::mutex> lock(mu_);
    notes_.emplace_back(rel, removed);
    cv_.notify_all();
  }
  void Tree() {
    std::lock_guard<std::mutex> lock(mu_);
    trees_++;
    cv_.notify_all();
  }
  // Waits until `done` holds (or a generous timeout) and returns the notes seen.
  std::vector<std::pair<std::string, bool>> Await(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 30s, done);
    return notes_;
  }
  std::vector<std::pair<std::string, bool>> AwaitNotes(size_t n) {
    return Await([&] { return notes_.size() >= n; });
  }
  int AwaitTrees(int n) {
    Await([&] { return trees_ >= n; });
    std::lock_guard<std::mutex> lock(mu_);
    return trees_;
  }
  // REQUIRES: called from inside an Await predicate (the lock is held).
  bool HasLocked(const std::string& rel) {
    return std::any_of(notes_.begin(), notes_.end(), [&](const auto& n) { return n.first == rel; });
  }
  int trees() {
    std::lock_guard<std::mutex> lock(mu_);
    return trees_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, bool>> notes_;
  int trees_ = 0;
};

class WatcherTest : public VaultTest {
 protected:
  void TearDown() override {
    w_.reset();  // before the hooks' state goes, and before the folder is removed
    VaultTest::TearDown();
  }
  void Start(Watcher::OwnHook own = nullptr, Watcher::NoteHook on_note = nullptr) {
    if (!on_note)
      on_note = [this](const std::string& rel, bool removed) { seen_.Note(rel, removed); };
    w_ = Watcher::StartWithOwn(
        v_, on_note, [this] { seen_.Tree(); }, std::move(own));
    ASSERT_NE(w_, nullptr);
  }
  // Runs `steps` in a child process and waits for it.
  void InAnotherProcess(const std::function<void()>& steps) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      steps();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  static void WriteRaw(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      _exit(1);
    close(fd);
  }

  Seen seen_;
  std::unique_ptr<Watcher> w_;
};

TEST_F(WatcherTest, SeesAnotherProcessWriteRenameAndDelete) {
  Start();
  std::string a = root_ + "/a.md", b = root_ + "/b.md";
  InAnotherProcess([&] {
    WriteRaw(a, "# A\n");
    if (rename(a.c_str(), b.c_str()) != 0 || unlink(b.c_str()) != 0) _exit(1);
  });
  // The new file is told of once its writer closed it.
  EXPECT_THAT(seen_.AwaitNotes(4), ElementsAre(Pair("a.md", false), Pair("a.md", true),
                                               Pair("b.md", false), Pair("b.md", true)));
  EXPECT_EQ(seen_.AwaitTrees(1), 1) << "one tree report after the burst";
  std::this_thread::sleep_for(Watcher::kQuiet + 100ms);
  EXPECT_EQ(seen_.trees(), 1);
}

TEST_F(WatcherTest, KeepsTheLinkIndexCurrent) {
  Put("a.md", "# A\n");
  Put("own.md", "# Own\n");
  v_->links().WarmLinks();
  Start([](const std::string& rel) { return rel == "own.md"; });
  InAnotherProcess([&] {
    WriteRaw(root_ + "/own.md", "# Own again\n");
    WriteRaw(root_ + "/a.md", "# A again\n");
  });
  EXPECT_THAT(seen_.AwaitNotes(1), ElementsAre(Pair("a.md", false)));
  EXPECT_TRUE(v_->links().Indexed("a.md")) << "a saved note is re-read alone";
  EXPECT_EQ(v_->Title("a.md"), "A again");
  EXPECT_EQ(v_->Title("own.md"), "Own") << "the owner's own write is passed over";
  EXPECT_EQ(seen_.trees(), 0) << "writes alone do not change the tree";

  Put("c.md", "# C\n");  // renamed into place: a new note
  seen_.AwaitNotes(2);
  EXPECT_FALSE(v_->links().Indexed("a.md")) << "a new note drops the index";
}

TEST_F(WatcherTest, PassesOverWhatIsNoNote) {
  std::filesystem::create_directories(root_ + "/assets");
  Start();
  InAnotherProcess([&] {
    WriteRaw(root_ + "/.swap.md", "x");
    WriteRaw(root_ + "/.tavry/state.md", "x");
    WriteRaw(root_ + "/notes.txt", "x");
    WriteRaw(root_ + "/assets/inside.md", "x");
    chmod((root_ + "/notes.txt").c_str(), 0600);
    if (mkdir((root_ + "/New").c_str(), 0755) != 0) _exit(1);
  });
  EXPECT_THAT(seen_.AwaitNotes(1), ElementsAre(Pair("New", false)));
  EXPECT_EQ(seen_.AwaitTrees(1), 1);
  // The new folder is watched from now on.
  InAnotherProcess([&] { WriteRaw(root_ + "/New/n.md", "x"); });
  EXPECT_THAT(seen_.AwaitNotes(2), ElementsAre(Pair("New", false), Pair("New/n.md", false)));
}

// A note file another program opened is not told of before it is written and closed: read at
// once it would be taken in empty or short, and whatever wrote its id into it would replace it
// under its writer. A hard link to a whole file is told of as it is made.
TEST_F(WatcherTest, ANewFileIsToldOfOnceItsWriterClosedIt) {
  Start();
  const std::string a = root_ + "/a.md", b = root_ + "/b.md";
  const int fd = open(a.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  InAnotherProcess([&] { WriteRaw(b, "# B\n"); });
  // Events come in order: once b's close is told, a's opening was passed over.
  EXPECT_THAT(seen_.AwaitNotes(1), ElementsAre(Pair("b.md", false)));
  ASSERT_EQ(write(fd, "# A\n", 4), 4);
  ASSERT_EQ(close(fd), 0);
  EXPECT_THAT(seen_.AwaitNotes(2), ElementsAre(Pair("b.md", false), Pair("a.md", false)));
  ASSERT_EQ(link(b.c_str(), (root_ + "/c.md").c_str()), 0);
  EXPECT_THAT(seen_.AwaitNotes(3),
              ElementsAre(Pair("b.md", false), Pair("a.md", false), Pair("c.md", false)));
}

TEST_F(WatcherTest, AQueueOverflowRescans) {
  Put("a.md", "# A\n");
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::atomic<bool> blocked = false;
  Start(nullptr, [&](const std::string& rel, bool removed) {
    if (rel == "first.md") {
      blocked = true;
      std::lock_guard<std::mutex> wait(gate);  // holds the loop until the test lets go
    }
    seen_.Note(rel, removed);
  });
  InAnotherProcess([&] { WriteRaw(root_ + "/first.md", "x"); });
  for (int i = 0; i < 30000 && !blocked; i++) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(blocked);
  // While the loop is held, the kernel's queue (16384 events by default) overflows; the new
  // folder's own event is among those lost.
  for (int i = 0; i < 9000; i++)
    close(open((root_ + "/f" + std::to_string(i) + ".txt").c_str(), O_WRONLY | O_CREAT, 0644));
  std::filesystem::create_directories(root_ + "/late");
  v_->links().WarmLinks();
  ASSERT_TRUE(v_->links().Indexed("a.md"));
  held.unlock();
  EXPECT_EQ(seen_.AwaitTrees(1), 1);
  EXPECT_FALSE(v_->links().Indexed("a.md")) << "events were lost, so the index was dropped";
  InAnotherProcess([&] { WriteRaw(root_ + "/late/n.md", "x"); });
  EXPECT_THAT(seen_.Await([&] { return seen_.HasLocked("late/n.md"); }),
              ::testing::Contains(Pair("late/n.md", false)))
      << "a folder made while events were lost is watched";
  w_.reset();  // the hook holds the gate by reference
}

}  // namespace
}  // namespace tavry::vault
