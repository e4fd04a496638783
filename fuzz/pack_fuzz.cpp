// A pack built from the input with valid checksums, then damaged by the rest of the input, with the
// checksums of some damaged records made right again so the scan meets framing it believes: the
// store reads it without crashing, every chunk it returns is bytes that were stored (or framed by a
// record whose checksum was made right), and it takes a new chunk after whatever it found; before
// the damage, every record reads back as stored. The
// checksum covers the payload only, so a damaged hash is not the pack's to notice.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "base/log.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/fsys/sim_fs_test_util.h"

namespace {

using namespace tavry::vsync;  // NOLINT

const std::string kRoot = "/s";
const NoteID kNote = {7};

void Check(bool ok) {
  if (!ok) std::abort();
}

void WritePack(SimFs& fs, const std::vector<uint8_t>& pack) {
  Check(fs.MakeDirs(kRoot + "/docs/" + NoteHex(kNote), 0755).ok());
  auto f = fs.Open(kRoot + "/docs/" + NoteHex(kNote) + "/pack", OpenMode::kTruncate, 0644);
  Check(f.ok() && (*f)->Write(pack).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (tavry::base::SetLogSink([](std::string_view) {}), true);
  (void)quiet;
  if (size < 2) return 0;
  // Records of the first part of the input, each 1 to 64 bytes; flips from the rest.
  size_t body = std::min<size_t>(size, 1 + data[0] * 4u);
  std::vector<uint8_t> pack;
  std::set<std::vector<uint8_t>> stored;
  std::map<Hash32, std::vector<uint8_t>> by_hash;
  std::vector<size_t> starts;
  for (size_t at = 1; at < body;) {
    size_t len = std::min<size_t>(body - at, 1 + data[at] % 64);
    std::vector<uint8_t> payload(data + at, data + at + len);
    if (IsErasedFill(payload)) payload.back() = 0;  // never written, never believed
    Hash32 hash = tavry::base::Sha256Parts({payload});
    auto record = PackRecord(hash, payload);
    starts.push_back(pack.size());
    pack.insert(pack.end(), record.begin(), record.end());
    stored.insert(payload);
    by_hash[hash] = payload;
    at += len;
  }
  {
    MemoryFile clean(pack);
    auto scan = ScanPack(clean, int64_t(pack.size()));
    Check(scan.ok() && scan->end == int64_t(pack.size()) && scan->damage.empty());
    // Before any damage, every record comes back as it was stored.
    SimFs fs;
    WritePack(fs, pack);
    FSBlobStore store(kRoot, fs);
    for (const auto& [hash, payload] : by_hash) {
      auto got = store.Get(ChunkKey{kNote, hash});
      Check(got.ok() && *got == payload);
    }
  }
  // Each 3 further bytes: a position (2 bytes) and a value xor-ed in; a last odd byte cuts.
  for (size_t at = body; at + 3 <= size && !pack.empty(); at += 3) {
    size_t pos = (size_t(data[at]) << 8 | data[at + 1]) % pack.size();
    pack[pos] ^= data[at + 2] ? data[at + 2] : 1;
  }
  // Records whose start the input's first byte marks get their checksum computed anew over
  // whatever their (possibly damaged) header now frames.
  for (size_t i = 0; i < starts.size(); ++i) {
    if (!(data[0] >> (i % 8) & 1)) continue;
    auto frame = ReadRecordLength({pack.data() + starts[i], pack.size() - starts[i]});
    if (!frame || frame->value == 0 || frame->value > kMaxPackPayload) continue;
    size_t payload_at = starts[i] + frame->size + kRecordFixed;
    if (payload_at > pack.size() || frame->value > pack.size() - payload_at) continue;
    std::vector<uint8_t> payload(pack.begin() + long(payload_at),
                                 pack.begin() + long(payload_at + frame->value));
    auto crc = tavry::base::BigEndian32(Crc32(payload));
    std::copy(crc.begin(), crc.end(), pack.begin() + long(payload_at - 4));
    stored.insert(payload);
  }
  if ((size - body) % 3 == 1 && !pack.empty()) pack.resize(data[size - 1] % pack.size());

  SimFs fs;
  WritePack(fs, pack);
  FSBlobStore store(kRoot, fs);
  auto listed = store.List(kNote);
  Check(listed.ok());
  for (const ChunkKey& key : *listed) {
    auto got = store.Get(key);
    if (got.ok()) Check(stored.contains(*got));
  }
  std::vector<uint8_t> fresh = {'n', 'e', 'w'};
  ChunkKey key{kNote, tavry::base::Sha256Parts({fresh})};
  auto put = store.Put(key, fresh);
  Check(put.ok());
  FSBlobStore reopened(kRoot, fs);
  auto back = reopened.Get(key);
  Check(back.ok() && *back == fresh);
  return 0;
}
