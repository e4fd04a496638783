#include "identity/person_mailbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "base/sha256.h"
#include "cloudproto/recovery_records.h"
#include "identity/node_backoff.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "identity/recovery_node.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_announce.h"
#include "vsync/person/person_mailbox.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"

namespace tavry::identity {

namespace cp = tavry::cloudproto;

namespace {

using Stamp = std::array<uint8_t, 32>;

constexpr std::string_view kWriting = "writing this device's mailbox slot";
constexpr std::string_view kReading = "reading the person's mailbox";

bool Live(const vsync::PersonDevice& d) { return d.revoked_at == 0; }

std::string MailboxKey(const std::string& node, const vsync::PubKey& slot) {
  return node + "|" + base::Hex(slot);
}

// The entries of this device's body and their content stamp; none without recipients.
struct Body {
  std::vector<vsync::MailboxEntry> entries;
  Stamp stamp{};
};

Body SealForEach(const vsync::PersonSet& set, const vsync::DeviceFile& dev) {
  Body body;
  const vsync::Hash32 fingerprint = set.Fingerprint();
  base::Sha256 stamp;
  for (const vsync::PersonDevice& d : set.devices) {
    if (d.id == dev.device_id || !Live(d) || vsync::IsZero(d.box_pub)) continue;
    base::Result<std::vector<uint8_t>> sealed = vsync::SealPersonSet(set, dev, d.box_pub);
    if (!sealed.ok()) continue;
    body.entries.push_back({d.id, std::move(*sealed)});
    stamp.Update(d.id);
    stamp.Update(fingerprint);
  }
  body.stamp = stamp.Final();
  return body;
}

// The nodes that have not accepted this stamp yet, and the put time: strictly later than any
// handed out before, so that two rounds in one millisecond still write in order.
std::vector<RecoveryNode> Unwritten(reconcile::PersonContext& person,
                                    const std::vector<RecoveryNode>& nodes,
                                    const vsync::PubKey& slot, const Stamp& stamp, int64_t& at) {
  reconcile::MailboxTask::Book& book = person.mailbox().book();
  base::MutexLock lock(book.mu);
  std::vector<RecoveryNode> out;
  for (const RecoveryNode& n : nodes) {
    auto found = book.written.find(MailboxKey(n.node, slot));
    if (found == book.written.end() || found->second != stamp) out.push_back(n);
  }
  const int64_t now = person.clock().UnixMillis();
  book.last_at = now > book.last_at ? now : book.last_at + 1;
  at = book.last_at;
  return out;
}

void NoteWritten(reconcile::PersonContext& person, const std::string& key, const Stamp& stamp,
                 int64_t at) {
  reconcile::MailboxTask::Book& book = person.mailbox().book();
  base::MutexLock lock(book.mu);
  book.written[key] = stamp;
  book.last_at = std::max(book.last_at, at);
}

cp::RecoveryReq SignedPut(const vsync::DeviceFile::SigningPair& key, const vsync::PubKey& slot,
                          int64_t at, const std::vector<uint8_t>& body) {
  std::array<uint8_t, 64> sig = vsync::SignSlotPut(key.priv, at, body);
  return cp::RecoveryReq{.kind = "put",
                         .address = slot,
                         .pub = gob::Bytes(key.pub.begin(), key.pub.end()),
                         .at = at,
                         .blob = body,
                         .sig = gob::Bytes(sig.begin(), sig.end())};
}

// One node's put; a node that holds a later write is asked once more just after it.
void PutAt(reconcile::PersonContext& person, const RecoveryNode& node,
           const vsync::DeviceFile::SigningPair& key, const vsync::PubKey& slot, int64_t at,
           const std::vector<uint8_t>& body, const Stamp& stamp) {
  cp::RecoveryReq req = SignedPut(key, slot, at, body);
  base::Result<cp::RecoveryResp> resp =
      RestedExchange(person, node.node, node.ws_port, kWriting, req);
  // A device whose clock went back writes once more just after the held write.
  if (resp.ok() && resp->err == cp::kNewerWriteHeld && resp->at >= at) {
    req = SignedPut(key, slot, resp->at + 1, body);
    resp = RestedExchange(person, node.node, node.ws_port, kWriting, req);
  }
  if (!resp.ok()) return;
  if (!resp->err.empty()) {
    base::Logf("[person] {} at {}: {}", kWriting, node.String(), resp->err);
    return;
  }
  NoteWritten(person, MailboxKey(node.node, slot), stamp, req.at);
}

void WriteOwnSlot(reconcile::PersonContext& person, const vsync::PersonSet& set,
                  const vsync::DeviceFile::SigningPair& key, const Body& body) {
  const vsync::PubKey slot = vsync::RecoveryAddress(key.pub);
  int64_t at = 0;
  std::vector<RecoveryNode> nodes =
      Unwritten(person, RecoveryNodes(person, set), slot, body.stamp, at);
  if (nodes.empty()) return;
  base::Result<std::vector<uint8_t>> encoded = vsync::EncodeMailbox(body.entries);
  if (!encoded.ok()) return;
  if (encoded->size() > kMaxMailboxBody) {
    base::Logf(
        "[person] the mailbox slot would be {} bytes, past the node's {}; the person's other "
        "devices hear this one's set only on a live session",
        encoded->size(), kMaxMailboxBody);
    return;
  }
  for (const RecoveryNode& node : nodes) PutAt(person, node, key, slot, at, *encoded, body.stamp);
}

// A signing pair of the writer key `priv` (seed then public half).
vsync::DeviceFile::SigningPair WriterPair(const base::SecretArray<64>& priv) {
  vsync::DeviceFile::SigningPair pair{{}, priv};
  std::copy(priv.begin() + 32, priv.end(), pair.pub.begin());
  return pair;
}

// After a recovery this device knows the phrase's writer from before, which the person's other
// devices still hold until they hear of it: its body is left, with its record, at that writer's
// slot too. Devices that hold the newer writer already leave the same there, which is harmless:
// their bodies name this device as well.
void WriteAnnouncements(reconcile::PersonContext& person, const vsync::PersonSet& set,
                        const vsync::PersonDevice& self, const Body& body) {
  for (const vsync::RecoveryPhrase& phrase : set.LivePhrases()) {
    const std::optional<base::SecretArray<64>> prev = phrase.PrevWriterKey();
    if (!prev) continue;
    const vsync::DeviceFile::SigningPair writer = WriterPair(*prev);
    const vsync::PubKey slot = vsync::RecoveryAddress(writer.pub);
    int64_t at = 0;
    std::vector<RecoveryNode> nodes =
        Unwritten(person, RecoveryNodes(person, set), slot, body.stamp, at);
    if (nodes.empty()) continue;
    base::Result<std::vector<uint8_t>> encoded =
        vsync::EncodeAnnouncement({self, body.entries}, writer.priv);
    if (!encoded.ok() || encoded->size() > kMaxMailboxBody) continue;
    for (const RecoveryNode& node : nodes) {
      PutAt(person, node, writer, slot, at, *encoded, body.stamp);
    }
  }
}

// The sets that devices this set does not list left for `dev` at the slots of the phrases'
// current writers. A device the set lists, revoked ones among them, is heard only at its own
// slot.
void ReadAnnouncements(reconcile::PersonContext& person, const RecoveryNode& node,
                       const vsync::PersonSet& set, const vsync::DeviceFile& dev,
                       std::vector<vsync::PersonSet>& sets) {
  for (const vsync::RecoveryPhrase& phrase : set.LivePhrases()) {
    const vsync::PubKey writer = phrase.WriterPub();
    cp::RecoveryReq req{.kind = "get", .address = vsync::RecoveryAddress(writer)};
    base::Result<cp::RecoveryResp> resp =
        RestedExchange(person, node.node, node.ws_port, kReading, req);
    if (!resp.ok() || !resp->err.empty() || resp->blob.empty()) continue;
    base::Result<vsync::Announcement> heard = vsync::DecodeAnnouncement(resp->blob, writer);
    if (!heard.ok() || set.Device(heard->sender.id) != nullptr) continue;
    for (const vsync::MailboxEntry& e : heard->entries) {
      if (e.to != dev.device_id) continue;
      base::Result<vsync::PersonSet> opened = vsync::OpenPersonSet(e.sealed, heard->sender, dev);
      if (opened.ok()) sets.push_back(std::move(*opened));
    }
  }
}

}  // namespace

std::string PersonDir(const reconcile::PersonContext& person) {
  base::Result<std::string> dir = person.IdentityDir();
  if (!dir.ok() || dir->empty()) return "";
  struct stat st;
  if (::stat(base::JoinPath(*dir, "user.json").c_str(), &st) != 0) return "";
  return *dir;
}

void WritePersonMailbox(reconcile::PersonContext& person, const std::string& dir,
                        const vsync::DeviceFile& dev) {
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = PeekPersonSetLocked(person, dir);
  if (!set.ok()) return;
  const vsync::PersonDevice* self = (*set)->Device(dev.device_id);
  std::optional<vsync::DeviceFile::SigningPair> key = dev.SigningKey();
  if (self == nullptr || !Live(*self) || !key) return;
  Body body = SealForEach(**set, dev);
  if (body.entries.empty()) return;
  WriteOwnSlot(person, **set, *key, body);
  WriteAnnouncements(person, **set, *self, body);
}

std::vector<vsync::PersonSet> ReadPersonMailbox(reconcile::PersonContext& person,
                                                const std::string& dir,
                                                const vsync::DeviceFile& dev) {
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = PeekPersonSetLocked(person, dir);
  if (!set.ok()) return {};
  std::vector<vsync::PersonSet> sets;
  for (const RecoveryNode& node : RecoveryNodes(person, **set)) {
    for (const vsync::PersonDevice& d : (*set)->devices) {
      if (d.id == dev.device_id || !Live(d) || d.sign_pub.size() != 32) continue;
      cp::RecoveryReq req{.kind = "get", .address = vsync::RecoveryAddress(d.sign_pub)};
      base::Result<cp::RecoveryResp> resp =
          RestedExchange(person, node.node, node.ws_port, kReading, req);
      if (!resp.ok() || !resp->err.empty() || resp->blob.empty()) continue;
      base::Result<std::vector<vsync::MailboxEntry>> entries = vsync::DecodeMailbox(resp->blob);
      if (!entries.ok()) continue;
      for (const vsync::MailboxEntry& e : *entries) {
        if (e.to != dev.device_id) continue;
        base::Result<vsync::PersonSet> opened = vsync::OpenPersonSet(e.sealed, d, dev);
        if (opened.ok()) sets.push_back(std::move(*opened));
      }
    }
    ReadAnnouncements(person, node, **set, dev, sets);
  }
  return sets;
}

bool PersonMailboxRound(reconcile::PersonContext& person, const std::string& dir) {
  base::Result<vsync::DeviceFile> dev = LoadOrInitPersonDevice(dir);
  if (!dev.ok() || !dev->SigningKey()) return false;
  WritePersonMailbox(person, dir, *dev);
  std::vector<vsync::PersonSet> sets = ReadPersonMailbox(person, dir, *dev);
  if (sets.empty()) return false;
  return MergePersonSetsAt(person, dir, sets, "the person mailbox");
}

void StartPersonMailbox(reconcile::PersonContext& person) {
  person.mailbox().Start(person.shared_clock(), [&person] {
    const std::string dir = PersonDir(person);
    if (dir.empty()) return;
    PersonMailboxRound(person, dir);
    if (person.hooks().personal_rounds) person.hooks().personal_rounds(dir);
  });
}

void PersonMailboxFast(reconcile::PersonContext& person, std::chrono::milliseconds how_long) {
  person.mailbox().Fast(person.clock(), how_long);
}

void KickPersonMailbox(reconcile::PersonContext& person) { person.mailbox().Kick(); }

void SyncPersonMailboxNow(reconcile::PersonContext& person) {
  person.node_rests().ForgetAll();
  KickPersonMailbox(person);
}

}  // namespace tavry::identity
