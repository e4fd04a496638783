/*
 * Makes two devices one person's: the sides swap identity roots and device records under a slot
 * and a secret, and the host's person set passes to the joiner. The host's side runs in
 * AcceptDevicePairingIn, whose admit step edits the set while the exchange is under way; the
 * joiner's runs in JoinDevicePairingIn, which merges the set it gets. Both then take on the roots
 * and publish. PairDeviceViaCloud and DevicePairings carry the joining and the hosting side over a
 * node, the latter with one task for each code.
 */
#include "identity/device_pairing.h"

#include <absl/strings/match.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"
#include "identity/answer_dials.h"
#include "identity/identity.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_mailbox.h"
#include "identity/person_merge.h"
#include "identity/person_vault.h"
#include "identity/vault_in_person_set.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/keys/keyring_file.h"
#include "wsconn/dial.h"
#include "wsconn/node_address.h"

namespace tavry::identity {
namespace {

std::string UserFile(const std::string& dir) { return base::JoinPath(dir, "user.json"); }

std::vector<vsync::RootEntry> WireRoots(const std::vector<vident::RootEntry>& entries) {
  std::vector<vsync::RootEntry> roots;
  for (const vident::RootEntry& e : entries) {
    roots.push_back({gob::Bytes(e.root.begin(), e.root.end()), e.created_at});
  }
  return roots;
}

std::string Short(const std::array<uint8_t, 16>& id) {
  return base::Hex(base::ByteSpan(id.data(), 4));
}

// The pointer is into set.devices and is good only until that list grows.
vsync::PersonDevice* DeviceIn(vsync::PersonSet& set, const std::array<uint8_t, 16>& id) {
  for (vsync::PersonDevice& d : set.devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

void PutDevice(vsync::PersonSet& set, const vsync::PersonDevice& record) {
  if (vsync::PersonDevice* held = DeviceIn(set, record.id)) {
    *held = record;
  } else {
    set.devices.push_back(record);
  }
}

// `name`, or "name (2)", "name (3)"…: the first that no other device of the set still in use
// holds. Two devices on one machine both offer its host name, and the devices list must tell
// them apart.
std::string DistinctName(const vsync::PersonSet& set, const std::array<uint8_t, 16>& self,
                         const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    return std::any_of(set.devices.begin(), set.devices.end(), [&](const vsync::PersonDevice& d) {
      // A revoked device frees its name, and the device itself does not count, so pairing again
      // keeps "box" and does not turn it into "box (2)".
      return d.id != self && d.revoked_at == 0 && d.name == candidate;
    });
  };
  if (name.empty() || !taken(name)) return name;
  // Each taken candidate is another device's name, so the set's size bounds the search.
  for (size_t n = 2; n <= set.devices.size() + 1; ++n) {
    // With "box" and "box (2)" held by others, n = 2 is taken and n = 3 gives "box (3)".
    std::string candidate = name + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
  return name;
}

bool Holds(const std::vector<vsync::VaultID>& list, const vsync::VaultID& vault) {
  return std::find(list.begin(), list.end(), vault) != list.end();
}

// The admit step's edit: the joiner's record as it offered it, over the one the set holds, and
// the host's own record when the set lacks it. A record of that id that is revoked, or that
// holds other keys, belongs to another device: a joiner presenting it is refused.
bool Admit(vsync::PersonSet& set, const vsync::PersonDevice& joining, const PersonFiles& host,
           const DevicePairOptions& options, int64_t now, bool& refused) {
  // Start from what the joiner offered, but not its dates or vault list: those are set here, or
  // come from the held record below.
  vsync::PersonDevice record = joining;
  record.name = DistinctName(set, joining.id, joining.name);
  record.added_at = now;
  record.revoked_at = 0;
  record.in_vaults.clear();
  if (const vsync::PersonDevice* held = set.Device(joining.id)) {
    // Keys are compared as well as the id, since the id alone is only what the joiner claims.
    if (held->revoked_at != 0 || held->box_pub != joining.box_pub ||
        held->sign_pub != joining.sign_pub) {
      refused = true;
      return false;
    }
    // The held record wins, so added_at and in_vaults survive a second pairing; the offer supplies
    // only the platform and a name that is not empty.
    record = *held;
    if (!joining.name.empty()) record.name = DistinctName(set, joining.id, joining.name);
    record.platform = joining.platform;
  }
  record.updated_at = reconcile::StampAfter(record.updated_at);
  // This replaces the earlier exclusions of a device that pairs again; they are not added up.
  record.excluded.assign(options.exclude.begin(), options.exclude.end());
  PutDevice(set, record);
  if (set.Device(host.record.id) == nullptr) {
    vsync::PersonDevice self = host.record;
    self.added_at = self.updated_at = now;
    set.devices.push_back(self);
  }
  return true;
}

}  // namespace

base::Result<PersonFiles> PersonFilesIn(reconcile::PersonContext& person, const std::string& dir,
                                        const std::string& name) {
  if (dir.empty()) return ErrCannotPair;
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile file, LoadOrInitPersonDevice(dir));
  PersonFiles out{file, {}};
  out.record.id = cloudproto::DeviceID{file.device_id};
  out.record.box_pub = file.pub;
  out.record.sign_pub = file.sign_pub;
  out.record.name = name;
  out.record.platform = kPersonPlatform;
  if (auto set = PeekPersonSetLocked(person, dir); set.ok()) {
    if (const vsync::PersonDevice* held = (*set)->Device(file.device_id)) {
      // The set's record carries more than the key file does, such as dates and exclusions, so it
      // replaces the one just built. An empty name, as the host passes, keeps the recorded one.
      out.record = *held;
      if (!name.empty()) out.record.name = name;
    }
  }
  return out;
}

// Must run before PersonFilesIn, which would otherwise load the revoked keys again. A missing or
// unreadable file, or a set that does not open, leaves everything as it is and counts as success;
// only a failed rename is an error.
base::Result<void> RetireRevokedPersonDevice(reconcile::PersonContext& person,
                                             const std::string& dir) {
  if (dir.empty()) return base::Ok();
  const std::string path = base::JoinPath(dir, "device.json");
  auto bytes = base::ReadFile(path);
  if (!bytes.ok()) return base::Ok();
  auto file = vsync::ParseDevice(*bytes);
  if (!file.ok()) return base::Ok();
  auto set = PeekPersonSetLocked(person, dir);
  if (!set.ok()) return base::Ok();
  const vsync::PersonDevice* self = (*set)->Device(file->device_id);
  if (self == nullptr || self->revoked_at == 0) return base::Ok();
  // The time in the name keeps a later retirement from replacing an earlier file.
  const std::string aside = path + ".revoked-" + std::to_string(base::NowUnixMillis());
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    return base::Error::Wrap("setting aside this device's revoked identity: ",
                             base::OsError("rename", path, errno));
  }
  base::Logf(
      "[person] this device ({}) was removed from the person; it pairs as a new device, the old "
      "identity kept at {}",
      Short(file->device_id), aside);
  return base::Ok();
}

void AdoptRootsEverywhere(reconcile::PersonContext& person, const std::string& dir,
                          const std::vector<vsync::RootEntry>& roots) {
  if (roots.empty()) return;
  std::vector<vident::RootEntry> entries;
  for (const vsync::RootEntry& r : roots) {
    if (r.root.size() != 32) continue;
    entries.push_back({base::ToSecret(r.root), r.created_at});
  }
  base::Result<bool> changed = AdoptRootsAt(UserFile(dir), entries);
  // The exchange is over by now, so a failure is logged and does not undo the pairing.
  if (!changed.ok()) {
    base::Logf("[identity] taking on the paired identity: {}", changed.error().Text());
    return;
  }
  if (!*changed) return;
  base::Log("[identity] this device and the one it paired with are now one person");
  for (PersonVault* pv : PersonVault::OpenIn(person, dir)) pv->ReloadIdentity();
}

base::Result<vsync::PairAccepted> AcceptDevicePairingIn(reconcile::PersonContext& person,
                                                        const std::string& dir, base::Conn& conn,
                                                        std::string_view slot,
                                                        std::string_view secret,
                                                        const DevicePairOptions& options) {
  TAVRY_ASSIGN_OR_RETURN(PersonFiles host, PersonFilesIn(person, dir, ""));
  const int64_t now = base::NowUnixMillis();
  const std::vector<vsync::RootEntry> roots = WireRoots(LocalRootsAt(UserFile(dir)));
  // Handed to PairDeviceAccept, which supplies the joiner's record. The refresh comes before the
  // edit, so whatever it brings in is there when Admit looks for a revoked record or other keys.
  auto admit = [&](const vsync::PersonDevice& joining) -> base::Result<vsync::PairAdmission> {
    RefreshPersonEverywhere(person, dir);
    bool refused = false;
    TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                           UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
                             return Admit(set, joining, host, options, now, refused);
                           }));
    // The edit can only answer true or false, so the refusal comes out through this flag and is
    // turned into an error once the update returns.
    if (refused) return ErrOtherDevicesID;
    vsync::PairAdmission admission{std::move(updated.set), {}};
    const vsync::PersonDevice* saved = admission.set.Device(joining.id);
    // Judged by the updated set and not by the options alone: options.first is passed on only when
    // the set knows that vault and the joiner's saved record does not exclude it.
    if (saved != nullptr && !Holds(saved->excluded, options.first) &&
        admission.set.Vault(options.first) != nullptr) {
      admission.first = options.first;
    }
    return admission;
  };
  vsync::PairingSide side{secret, slot, roots, host.file, host.record};
  TAVRY_ASSIGN_OR_RETURN(vsync::PairAccepted accepted, vsync::PairDeviceAccept(conn, side, admit));
  base::Logf("[pair] device {} ({}) is now this person's", Short(accepted.device.id),
             accepted.device.name);
  AdoptRootsEverywhere(person, dir, accepted.roots);
  PublishPersonEverywhere(person, dir);
  return accepted;
}

base::Result<DevicePairResult> JoinDevicePairingIn(reconcile::PersonContext& person,
                                                   const std::string& dir, base::Conn& conn,
                                                   std::string_view slot, std::string_view secret,
                                                   const std::string& name) {
  TAVRY_RETURN_IF_ERROR(RetireRevokedPersonDevice(person, dir));
  TAVRY_ASSIGN_OR_RETURN(PersonFiles self, PersonFilesIn(person, dir, name));
  const std::vector<vsync::RootEntry> roots = WireRoots(LocalRootsAt(UserFile(dir)));
  vsync::PairingSide side{secret, slot, roots, self.file, self.record};
  TAVRY_ASSIGN_OR_RETURN(vsync::PairJoined joined, vsync::PairDeviceJoin(conn, side));
  const int64_t now = base::NowUnixMillis();
  TAVRY_ASSIGN_OR_RETURN(UpdatedSet updated,
                         UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
                           // Merge first: the host has already put this device in its set, so the
                           // lookup below can find the record it admitted, with its exclusions,
                           // and build on that.
                           set.Merge(joined.set);
                           vsync::PersonDevice record = self.record;
                           if (const vsync::PersonDevice* held = set.Device(self.record.id)) {
                             record = *held;
                           } else {
                             record.added_at = now;
                           }
                           if (!name.empty()) record.name = DistinctName(set, record.id, name);
                           record.updated_at = reconcile::StampAfter(record.updated_at);
                           PutDevice(set, record);
                           return true;
                         }));
  // A copy, as joined.roots is still moved into the result. The set's own roots are added since it
  // may hold some the peer did not send.
  std::vector<vsync::RootEntry> take = joined.roots;
  take.insert(take.end(), updated.set.roots.begin(), updated.set.roots.end());
  AdoptRootsEverywhere(person, dir, take);
  PublishPersonEverywhere(person, dir);
  return DevicePairResult{std::move(joined.device), std::move(joined.roots), std::move(updated.set),
                          joined.first};
}

base::Result<DevicePairResult> PairDeviceViaCloud(reconcile::PersonContext& person,
                                                  const std::string& node, std::string_view code,
                                                  const std::string& name,
                                                  std::chrono::milliseconds life) {
  std::optional<cloudproto::PairCode> split = cloudproto::SplitPairCode(code);
  if (!split) return cloudproto::ErrInvalidPairingCode;
  TAVRY_ASSIGN_OR_RETURN(std::string dir, person.IdentityDir());
  if (dir.empty()) return ErrCannotPair;
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn,
                         wsconn::DialCloudMode(wsconn::NativeCloudUrl(node),
                                               static_cast<char>(cloudproto::Service::kPairJoin)));
  // Counted from the end of the dial; the one deadline covers both joining the slot and the
  // exchange.
  const base::Deadline until = std::chrono::steady_clock::now() + life;
  conn->SetDeadline(until);
  // The lambda gathers every early return in one result, so the connection is closed below
  // whichever step failed.
  auto joined = [&]() -> base::Result<DevicePairResult> {
    TAVRY_RETURN_IF_ERROR(cloudproto::JoinPairing(*conn, split->slot));
    return JoinDevicePairingIn(person, dir, *conn, split->slot, split->secret, name);
  }();
  (void)conn->Close();
  // Whatever broke at the deadline, the person is told the pairing ran out of time.
  if (!joined.ok() && std::chrono::steady_clock::now() >= until) return ErrPairingTimedOut;
  return joined;
}

struct DevicePairings::Hosting {
  std::string code;
  std::unique_ptr<base::NetConn> conn;
  // Set by the task as its last use of this struct, and read by StartAt to see which hostings it
  // may join.
  std::atomic<bool> done{false};
  std::jthread task;  // last: it uses the members above
};

DevicePairings::DevicePairings(std::shared_ptr<reconcile::PersonContext> person)
    : person_(std::move(person)) {}

// Tasks use this object through a bare pointer, so all must end before its members go. Every
// connection is closed before the first join, so the tasks wind down together and not one after
// another.
DevicePairings::~DevicePairings() {
  std::vector<std::shared_ptr<Hosting>> hostings;
  {
    base::MutexLock lock(mu_);
    hostings.swap(hostings_);
  }
  for (const auto& h : hostings) (void)h->conn->Close();
  for (const auto& h : hostings) {
    if (h->task.joinable()) h->task.join();
  }
}

base::Result<std::string> DevicePairings::StartAt(const std::string& node,
                                                  const DevicePairOptions& options) {
  base::Result<std::string> dir = person_->IdentityDir();
  if (!dir.ok() || dir->empty()) return ErrCannotPair;
  const std::string address = wsconn::NativeCloudUrl(node);
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<base::NetConn> conn,
      wsconn::DialCloudMode(address, static_cast<char>(cloudproto::Service::kPairHost)));
  TAVRY_ASSIGN_OR_RETURN(std::string slot, cloudproto::ReadPairHost(*conn));
  const std::string secret = cloudproto::RandomSecret();
  auto hosting = std::make_shared<Hosting>();
  // The slot comes from the node, the secret is made here; SplitPairCode takes the two apart again
  // on the joiner's side.
  hosting->code = slot + "-" + secret;
  hosting->conn = std::move(conn);
  // The task gets h as a bare pointer, because a shared one would let the Hosting be kept alive by
  // the thread it owns. The pointer stays valid, as a Hosting is let go only after its task is
  // joined. Strings and options are copied in, since StartAt returns without waiting for the task.
  hosting->task =
      std::jthread([this, h = hosting.get(), address, folder = *dir, slot, secret, options] {
        AnswerDials answers(address);
        auto dial = [&] { return answers.Next(); };
        auto host_side = [&](base::NetConn& joined) -> base::Result<void> {
          joined.SetDeadline(std::chrono::steady_clock::now() + kJoinedPairingLife);
          auto accepted = AcceptDevicePairingIn(*person_, folder, joined, slot, secret, options);
          if (!accepted.ok()) return accepted.error();
          PersonMailboxFast(*person_, kAfterPairingFast);
          return base::Ok();
        };
        (void)cloudproto::ServePairInvites(*h->conn, dial, host_side);
        h->done.store(true);
      });
  // Taken only after the dial and the slot read, so a slow node does not hold up Stop.
  base::MutexLock lock(mu_);
  // A task cannot join itself, so finished ones are cleared at the next start.
  std::erase_if(hostings_, [](const std::shared_ptr<Hosting>& h) {
    if (!h->done.load()) return false;
    h->task.join();
    return true;
  });
  std::string code = hosting->code;
  hostings_.push_back(std::move(hosting));
  return code;
}

// Letter case does not matter in the code, and one that matches no hosting does nothing.
void DevicePairings::Stop(const std::string& code) {
  base::MutexLock lock(mu_);
  for (const auto& h : hostings_) {
    // Closing ends the task's wait; it is joined with the others, later.
    if (absl::EqualsIgnoreCase(h->code, code)) (void)h->conn->Close();
  }
}

}  // namespace tavry::identity
