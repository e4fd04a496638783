/*
 * Turns recovery slots into gob records, one file each, and reads them all back into a map. Save
 * flattens a slot through Stored, encodes it and replaces its file; Load decodes each file and
 * rebuilds the slot through Held. Only Load asks for the folder to be made, so it comes before the
 * first Save on a new data folder. Without a data folder both succeed and leave the disk alone.
 */
#include "devnode/recovery_store.h"

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "gob/bind.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

// A slot as its file holds it.
struct StoredSlot {
  gob::Bytes pub{};
  int64_t last_at = 0;
  gob::Bytes blob{};
  int64_t blob_at = 0;
  // Tells a first blob that is present but empty from none at all, which `first` alone could not.
  bool has_first = false;
  gob::Bytes first{};
  int64_t first_at = 0;
  std::vector<cp::RecoveryLink> chain{};
  std::vector<cp::RecoveryPart> parts{};

  static const gob::Record<StoredSlot>& Gob() {
    static const gob::Record<StoredSlot> record(
        "StoredSlot", "devnode.StoredSlot", gob::Bind("Pub", &StoredSlot::pub),
        gob::Bind("LastAt", &StoredSlot::last_at), gob::Bind("Blob", &StoredSlot::blob),
        gob::Bind("BlobAt", &StoredSlot::blob_at), gob::Bind("HasFirst", &StoredSlot::has_first),
        gob::Bind("First", &StoredSlot::first), gob::Bind("FirstAt", &StoredSlot::first_at),
        gob::Bind("Chain", &StoredSlot::chain), gob::Bind("Parts", &StoredSlot::parts));
    return record;
  }
};

StoredSlot Stored(const RecoverySlot& slot) {
  StoredSlot s;
  s.pub = slot.pub;
  s.last_at = slot.last_at;
  s.blob = slot.blob;
  s.blob_at = slot.blob_at;
  if (slot.first_blob) {
    s.has_first = true;
    s.first = slot.first_blob->first;
    s.first_at = slot.first_blob->second;
  }
  s.chain = slot.chain;
  // The map key is not stored: each part carries its id in `part.part`, and Held rebuilds the key
  // from that.
  for (const auto& [id, part] : slot.parts) s.parts.push_back(part);
  return s;
}

RecoverySlot Held(StoredSlot s) {
  RecoverySlot slot;
  slot.pub = std::move(s.pub);
  slot.last_at = s.last_at;
  slot.blob = std::move(s.blob);
  slot.blob_at = s.blob_at;
  if (s.has_first) slot.first_blob.emplace(std::move(s.first), s.first_at);
  slot.chain = std::move(s.chain);
  // std::move is only a cast here, so the id is read before the part's contents move. Of two parts
  // with one id the later wins.
  for (cp::RecoveryPart& part : s.parts) slot.parts[part.part] = std::move(part);
  return slot;
}

}  // namespace

RecoveryStore::RecoveryStore(std::string data) : dir_(data.empty() ? "" : data + "/recovery") {}

base::Result<std::map<SlotAddress, RecoverySlot>> RecoveryStore::Load() const {
  std::map<SlotAddress, RecoverySlot> slots;
  if (dir_.empty()) return slots;
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir_, 0700));
  TAVRY_ASSIGN_OR_RETURN(std::vector<std::string> names, base::ReadDirNames(dir_));
  for (const std::string& name : names) {
    std::optional<std::vector<uint8_t>> address = base::FromHex(name);
    // 32 bytes are 64 hex digits; the check also keeps the copy below within the key.
    if (!address || address->size() != 32) continue;  // a temporary file, or another's
    base::Result<std::string> bytes = base::ReadFile(dir_ + "/" + name);
    // An unreadable file costs only its own slot, while failing to make or list the folder fails
    // the whole load.
    if (!bytes.ok()) continue;
    base::Result<StoredSlot> stored = gob::DecodeRecord<StoredSlot>(*bytes);
    if (!stored.ok()) continue;
    SlotAddress key;
    std::copy(address->begin(), address->end(), key.begin());
    slots[key] = Held(std::move(*stored));
  }
  return slots;
}

base::Result<void> RecoveryStore::Save(const SlotAddress& address, const RecoverySlot& slot) const {
  if (dir_.empty()) return base::Ok();
  // Encoding comes first, so a slot that fails to encode leaves its earlier file untouched.
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, gob::EncodeRecord(Stored(slot)));
  return atomicfile::WriteFile(dir_ + "/" + base::Hex(address), bytes, 0600);
}

}  // namespace tavry::devnode
