// A child process stores chunks on the real disk and reports each one only after the store has
// made it durable; it is killed at random moments. Every reported chunk must read back whole, and
// nothing the store lists may read back as other bytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>

#include "base/fs.h"
#include "base/log.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/blobstore/blobstore_test_util.h"
#include "vsync/fsys/killing_fs_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

uint8_t NoteOf(uint32_t n) { return uint8_t(1 + n % 3); }

// Stores chunk after chunk, reporting each once durable; overwrites other chunks now and then so
// compaction has work, and saves the pack index.
[[noreturn]] void Child(const std::string& root, uint32_t first, int out, Fs& fs) {
  FSBlobStore store(root, fs);
  store.LoadPackIndex();
  store.OpenStore();
  for (uint32_t n = first;; ++n) {
    if (!store.Put(Key(NoteOf(n), n), ChunkN(n)).ok()) _exit(2);
    if (!store.SyncPack(NoteN(NoteOf(n))).ok()) _exit(3);
    if (write(out, &n, sizeof n) != sizeof n) _exit(4);
    if (n % 40 == 0 && !store.SavePackIndex().ok()) _exit(5);
    if (!store.Put(Key(NoteOf(n), 1000000 + n % 5), ChunkN(n % 5, uint8_t(n))).ok()) _exit(7);
    if (n % 17 == 0 && !store.CompactPack(NoteN(NoteOf(n))).ok()) _exit(6);
  }
}

// Reads the reported numbers until the deadline, then kills the child and reads what it had
// reported before it died. The deadline counts from the child's first report (or its death), so a
// loaded machine that is slow to start the child still kills it at a random moment of its work.
std::vector<uint32_t> RunAndKill(pid_t pid, int in, std::chrono::milliseconds after) {
  std::vector<uint32_t> reported;
  bool closed = false;
  auto drain = [&](int timeout_ms) {
    pollfd p{in, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
      uint32_t n;
      if (read(in, &n, sizeof n) != sizeof n) {
        closed = true;
        return;
      }
      reported.push_back(n);
    }
  };
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (reported.empty() && !closed && std::chrono::steady_clock::now() < give_up) drain(1);
  auto deadline = std::chrono::steady_clock::now() + after;
  while (!closed && std::chrono::steady_clock::now() < deadline) drain(1);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
  drain(0);
  return reported;
}

TEST(StoreKill, ReportedChunksSurviveAKill) {
  char dir_template[] = "/tmp/vsync-kill-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string root = std::string(dir_template) + "/sync";
  std::mt19937 rng(std::random_device{}());
  std::map<uint32_t, bool> reported;
  uint32_t next = 0;
  base::SetLogSink([](std::string_view) {});
  // Random moments, then each named step: just before a pack rewrite replaces a pack, a whole
  // file is replaced, a torn tail is cut, a folder is synced.
  const char* steps[] = {"", "", "", "", "rename", "replace", "truncate", "syncdir", "", ""};
  for (int round = 0; round < 10; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      KillingFs fs(steps[round], 1 + int(rng() % 4));
      Child(root, next, fds[1], fs);
    }
    close(fds[1]);
    auto got = RunAndKill(pid, fds[0], std::chrono::milliseconds(5 + rng() % 60));
    close(fds[0]);
    for (uint32_t n : got) reported[n] = true;
    if (!got.empty()) next = got.back() + 1;

    FSBlobStore store(root);
    store.LoadPackIndex();
    EXPECT_FALSE(store.OpenStore());  // a killed run never closed the store
    for (const auto& [n, _] : reported) {
      auto bytes = store.Get(Key(NoteOf(n), n));
      ASSERT_TRUE(bytes.ok()) << "round " << round << ", chunk " << n << ": "
                              << bytes.error().Text();
      ASSERT_EQ(*bytes, ChunkN(n)) << n;
    }
    // Nothing listed is torn: the one chunk in flight at the kill is whole or absent.
    for (uint8_t note : {1, 2, 3}) {
      auto listed = store.List(NoteN(note));
      ASSERT_TRUE(listed.ok()) << listed.error().Text();
      std::vector<ChunkKey> keys = *listed;
      for (const ChunkKey& key : keys) EXPECT_TRUE(store.Get(key).ok()) << ShortHex(key.hash);
      EXPECT_LE(keys.size(), reported.size() / 3 + 2 + 5);  // and the overwritten five
    }
  }
  base::SetLogSink({});
  EXPECT_GT(reported.size(), 8u);
  ASSERT_TRUE(base::RemoveAll(dir_template).ok());
}

}  // namespace
}  // namespace tavry::vsync
