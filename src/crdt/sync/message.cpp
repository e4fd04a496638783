/*
 * Writes and reads the wire form of a sync message. Encode and Decode walk the fields in the same
 * order and must change together. Decode goes through the read helpers, which bound each count by
 * the bytes left and name the failing field, and it returns a message only when the whole input is
 * used up.
 */
#include "crdt/sync/message.h"

#include "crdt/encoding/leb128.h"
#include "crdt/encoding/reader.h"

namespace tavry::crdt::sync {

namespace {

base::Error bad(const char* what, const std::string& why) {
  return base::Error::New(std::string("sync message: ") + what + ": " + why);
}

// A count of items taking at least `min_size` bytes each, which the rest of the input must be
// able to hold.
base::Result<uint64_t> readCount(encoding::Reader& r, const char* what, uint64_t min_size) {
  base::Result<uint64_t> n = r.ReadULEB128();
  if (!n.ok()) return bad(what, n.error().Text());
  // Dividing avoids the overflow that count times size could have. With 40 bytes left and 32 per
  // hash, 40 / 32 = 1, so a count of 2 is refused. A min_size of 0 is not allowed.
  if (*n > r.Remaining() / min_size) return bad(what, "count exceeds the message");
  return *n;
}

base::Result<std::vector<ChangeHash>> readHashes(encoding::Reader& r, const char* what) {
  TAVRY_ASSIGN_OR_RETURN(uint64_t n, readCount(r, what, 32));
  // Sized only after readCount has shown that n hashes fit in the input.
  std::vector<ChangeHash> out(n);
  for (ChangeHash& h : out) {
    base::Result<ByteView> bytes = r.ReadBytes(32);
    if (!bytes.ok()) return bad(what, bytes.error().Text());
    std::copy(bytes->begin(), bytes->end(), h.bytes.begin());
  }
  return out;
}

// The result is a view into the input, so Decode copies what it keeps.
base::Result<ByteView> readBlock(encoding::Reader& r, const char* what) {
  base::Result<ByteView> block = r.ReadLenPrefixedBytes();
  if (!block.ok()) return bad(what, block.error().Text());
  return *block;
}

}  // namespace

void AppendHashes(Bytes& out, const std::vector<ChangeHash>& hashes) {
  encoding::AppendULEB128(out, hashes.size());
  for (const ChangeHash& h : hashes) out.insert(out.end(), h.bytes.begin(), h.bytes.end());
}

Bytes Message::Encode() const {
  Bytes out;
  out.push_back(version == 0 ? kMessageVersion : version);
  AppendHashes(out, heads);
  AppendHashes(out, need);
  encoding::AppendULEB128(out, have.size());
  for (const Have& h : have) {
    AppendHashes(out, h.last_sync);
    Bytes bloom = h.bloom.ToBytes();
    encoding::AppendULEB128(out, bloom.size());
    out.insert(out.end(), bloom.begin(), bloom.end());
  }
  encoding::AppendULEB128(out, changes.size());
  for (const Bytes& c : changes) {
    encoding::AppendULEB128(out, c.size());
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

base::Result<Message> Message::Decode(ByteView bytes) {
  encoding::Reader r(bytes);
  Message m;
  base::Result<uint8_t> version = r.ReadByte();
  if (!version.ok()) return bad("version", version.error().Text());
  // Stored without comparing it to kMessageVersion. A 0 read here is written back as 0x42.
  m.version = *version;
  TAVRY_ASSIGN_OR_RETURN(m.heads, readHashes(r, "heads"));
  TAVRY_ASSIGN_OR_RETURN(m.need, readHashes(r, "need"));
  // A have takes at least two bytes: an empty hash list and an empty filter.
  TAVRY_ASSIGN_OR_RETURN(uint64_t haves, readCount(r, "have", 2));
  for (uint64_t i = 0; i < haves; i++) {
    Have h;
    TAVRY_ASSIGN_OR_RETURN(h.last_sync, readHashes(r, "last sync"));
    TAVRY_ASSIGN_OR_RETURN(ByteView bloom, readBlock(r, "bloom filter"));
    // The filter's own errors already begin with "bloom filter: ", so only the outer prefix is
    // added.
    TAVRY_ASSIGN_OR_RETURN(h.bloom,
                           base::Prefixed("sync message: ", BloomFilter::FromBytes(bloom)));
    m.have.push_back(std::move(h));
  }
  TAVRY_ASSIGN_OR_RETURN(uint64_t changes, readCount(r, "changes", 1));
  // Each change costs at least its length byte, so the reserved count cannot exceed the bytes
  // left.
  m.changes.reserve(changes);
  for (uint64_t i = 0; i < changes; i++) {
    TAVRY_ASSIGN_OR_RETURN(ByteView change, readBlock(r, "change"));
    m.changes.emplace_back(change.begin(), change.end());
  }
  // Leftover bytes fail the whole message, even though every field was read.
  if (!r.Done()) return base::Error::New("sync message: trailing bytes");
  return m;
}

}  // namespace tavry::crdt::sync
