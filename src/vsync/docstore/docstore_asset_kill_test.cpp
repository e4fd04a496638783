// A child imports a large attachment into a store on the real disk and is killed at a random
// moment, also between its pieces. The next open holds the attachment whole or not at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "base/fs.h"
#include "base/sha256.h"
#include "vsync/docstore/child_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

constexpr size_t kSize = (24 << 20) + 77;

[[noreturn]] void Child(const std::string& root, const std::string& file, const ChunkSealer& ring,
                        int out) {
  FSBlobStore blobs(root, OsFs());
  DocStore store(blobs, OsFs(), ring, nullptr, nullptr);
  std::ifstream in(file, std::ios::binary);
  if (!store.assets().ImportAsset(in, "audio/ogg").ok()) _exit(2);
  const char done = 1;
  if (write(out, &done, 1) != 1) _exit(3);
  pause();
  _exit(4);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(DocStoreAssetKill, AKilledImportLeavesTheAttachmentWholeOrAbsent) {
  char tmpl[] = "/tmp/vsync-asset-kill-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = std::string(tmpl) + "/sync", file = std::string(tmpl) + "/audio.ogg";
  ASSERT_TRUE(OsFs().MakeDirs(root, 0755).ok());
  std::mt19937 rng(std::random_device{}());
  std::string content(kSize, '\0');
  for (char& c : content) c = static_cast<char>(rng());
  std::ofstream(file, std::ios::binary) << content;
  std::istringstream hashed(content);
  const AssetRef ref =
      base::Sha256Of(EncodeAssetManifest(AssetManifestFrom(hashed, "audio/ogg").value()).value());
  const NoteID id = AssetIDOf(ref);
  const std::string pack = root + "/docs/" + NoteHex(id) + "/pack";
  Vault keys;
  int whole = 0, absent = 0, cut = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    KilledChild child([&](int out) { Child(root, file, *keys.ring, out); });
    // Killed once the pack has grown past a random share of the content, or once it is done
    // (about one round in five).
    const int64_t at = static_cast<int64_t>(rng() % (kSize + kSize / 4));
    pollfd done{child.in(), POLLIN, 0};
    while (FileSize(pack) < at && poll(&done, 1, 0) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ASSERT_TRUE(child.Kill()) << "the child stopped by itself";

    FSBlobStore blobs(root, OsFs());
    DocStore store(blobs, OsFs(), *keys.ring, nullptr, nullptr);
    auto undone = store.assets().SettleImports();
    ASSERT_TRUE(undone.ok()) << undone.error().Text();
    cut += *undone;
    EXPECT_NE(access((root + "/importing/" + NoteHex(id)).c_str(), F_OK), 0);
    const std::vector<ChunkKey> held = blobs.List(id).value();
    if (held.empty()) {
      ++absent;
      continue;
    }
    ++whole;
    ASSERT_TRUE(store.assets().HasAssetWhole(ref));
    auto opened = store.assets().OpenAsset(ref).value();
    std::string back;
    std::vector<uint8_t> buf(1 << 20);
    for (size_t n; (n = opened.first.Read(buf.data(), buf.size()).value()) > 0;) {
      back.append(reinterpret_cast<const char*>(buf.data()), n);
    }
    ASSERT_TRUE(back == content);
    ASSERT_TRUE(store.whole_notes().DeleteNote(id).ok());  // the next round imports afresh
  }
  RecordProperty("whole", whole);
  RecordProperty("absent", absent);
  RecordProperty("cut", cut);
  ASSERT_TRUE(base::RemoveAll(tmpl).ok());
}

}  // namespace
}  // namespace tavry::vsync
