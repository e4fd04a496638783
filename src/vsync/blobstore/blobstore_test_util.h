// Fixed chunks and a store over a simulated disk, shared by the store tests.
#ifndef TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_TEST_UTIL_H_
#define TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/sim_fs_test_util.h"

namespace tavry::vsync::testing {

inline const std::string kRoot = "/v/.tavry/sync";

inline NoteID NoteN(uint8_t n) {
  NoteID id{};
  id[0] = 0xA0;
  id[15] = n;
  return id;
}
inline Hash32 HashN(uint32_t n) {
  return base::Sha256Parts({base::Bytes("hash"), base::BigEndian32(n)});
}
// The bytes chunk `n` is stored with (version `v` for rewrites): 40 to 300 bytes that start like
// a sealed chunk header.
inline std::vector<uint8_t> ChunkN(uint32_t n, uint8_t v = 0) {
  auto seed = base::Sha256Parts({base::Bytes("chunk"), base::BigEndian32(n), {&v, 1}});
  std::vector<uint8_t> out = {'V', 'L', 'T', '3', 1, 0, 0, 0, 0};
  size_t len = 40 + seed[0] + seed[1] % 8;
  while (out.size() < len) out.push_back(seed[out.size() % 32] ^ uint8_t(out.size()));
  return out;
}
inline ChunkKey Key(uint8_t note, uint32_t n) { return {NoteN(note), HashN(n)}; }

// A simulated disk whose store root exists durably.
inline std::unique_ptr<SimFs> NewDisk() {
  auto fs = std::make_unique<SimFs>();
  (void)fs->MakeDirs(kRoot, 0755);
  for (const std::string& dir : std::vector<std::string>{"/", "/v", "/v/.tavry", kRoot})
    (void)fs->SyncDir(dir);
  return fs;
}

// The names in a folder; none when it cannot be read.
inline std::vector<std::string> Names(Fs& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto entries = fs.ReadDir(dir);
  if (entries.ok()) {
    for (const DirEntry& e : *entries) out.push_back(e.name);
  }
  return out;
}

inline std::string PackPath(uint8_t note) {
  return kRoot + "/docs/" + NoteHex(NoteN(note)) + "/pack";
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_BLOBSTORE_BLOBSTORE_TEST_UTIL_H_
