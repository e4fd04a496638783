// Pairing a new device with a person who already has one, through a relay node. The device in
// use (the host) takes a slot at its node and shows the code: the slot, "-", a one-time secret.
// The new device (the joiner) asks the node for the slot; over the joined connection the two run
// the pairing exchange keyed by the secret (vsync/pairing/pairing.h). The host admits the joiner
// into the person set and hands the set over sealed to it; both then hold each other's identity
// roots, so they derive the same user in every vault: they are one person.
//
//   DevicePairings hosts(person);
//   TAVRY_ASSIGN_OR_RETURN(std::string code, hosts.StartAt(node, {{}, first_vault}));
//   // on the new device
//   TAVRY_ASSIGN_OR_RETURN(DevicePairResult got, PairDeviceViaCloud(person, node, code, label));
//
// A hosting answers joiners one after another and ends at the first pairing, at the third
// failed one or after ten minutes (cloudproto/pairing.h), so that no one guesses the secret
// online. Once the node joined two connections, each side gives the pairing 60 s.
//
// Thread safety: any thread; person-set edits take the person lock (identity/person_lock.h).
#ifndef TAVRY_IDENTITY_DEVICE_PAIRING_H_
#define TAVRY_IDENTITY_DEVICE_PAIRING_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/conn.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/pairing/pairing.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

inline const base::Error ErrCannotPair =
    base::Error::New("this build keeps no person set, so it cannot pair a device");
inline const base::Error ErrOtherDevicesID =
    base::Error::New("the joining device presents the id of another of this person's devices");

// How long a pairing may take once the node joined the two connections: a silent peer would
// otherwise hold both sides for ever. The joiner's whole call, its wait to be joined included,
// takes no longer either.
inline constexpr std::chrono::seconds kJoinedPairingLife{60};
inline const base::Error ErrPairingTimedOut = base::Error::New(
    "your other device did not finish the pairing within a minute; make a new code there and try "
    "again");
// How long the host's person mailbox runs its quick rounds once a device joined: the new
// device's entry for a vault reaches the host by that mailbox, and until it does the host
// holds what the new device writes; the usual round is a quarter of an hour away.
inline constexpr std::chrono::minutes kAfterPairingFast{5};

// What the host offers the new device.
struct DevicePairOptions {
  std::vector<vsync::VaultID> exclude;  // vaults the new device keeps off
  vsync::VaultID first{};               // the vault it opens first; zero for none
};

// What the joiner gets.
struct DevicePairResult {
  vsync::PersonDevice device;  // the host's record
  std::vector<vsync::RootEntry> roots;
  vsync::PersonSet set;  // as the joiner saved it
  vsync::VaultID first{};
};

// This device's person-level key file and its record: the set's record of it when the set has
// one (named `name` unless that is empty), else one built from the file. ErrCannotPair for an
// empty folder; the key file's error.
struct PersonFiles {
  vsync::DeviceFile file;
  vsync::PersonDevice record;
};
base::Result<PersonFiles> PersonFilesIn(reconcile::PersonContext& person, const std::string& dir,
                                        const std::string& name);

// Sets "device.json" of `dir` aside as "device.json.revoked-<unix ms>" when the person set says
// this device was revoked, so that it pairs as a new device. Nothing when the file or the set
// cannot be read; "setting aside this device's revoked identity: %w" when the rename fails.
base::Result<void> RetireRevokedPersonDevice(reconcile::PersonContext& person,
                                             const std::string& dir);

// Takes `roots` into "user.json" of `dir`; when that changed it, every open vault of the folder
// reads its identity again. Failures are logged.
void AdoptRootsEverywhere(reconcile::PersonContext& person, const std::string& dir,
                          const std::vector<vsync::RootEntry>& roots);

// The host's side over a joined connection: refreshes the open vaults' entries, admits the
// joiner into the set (ErrOtherDevicesID for an id the set holds revoked or under other keys),
// hands it the set and then takes on its roots and publishes. The exchange's errors.
base::Result<vsync::PairAccepted> AcceptDevicePairingIn(reconcile::PersonContext& person,
                                                        const std::string& dir, base::Conn& conn,
                                                        std::string_view slot,
                                                        std::string_view secret,
                                                        const DevicePairOptions& options);

// The joiner's side over a joined connection: merges the set it is handed, records itself in it
// under `name` (when not empty), takes on the host's roots and the set's, and publishes. Before
// the grant opens nothing is written but a revoked key file set aside and a new one made.
base::Result<DevicePairResult> JoinDevicePairingIn(reconcile::PersonContext& person,
                                                   const std::string& dir, base::Conn& conn,
                                                   std::string_view slot, std::string_view secret,
                                                   const std::string& name);

// The joiner's whole pairing: the code split (cloudproto::ErrInvalidPairingCode), the node asked
// for the slot (its error as its text), then JoinDevicePairingIn. The dial's errors;
// ErrPairingTimedOut once `life` has passed from the dial, however far it got (a host busy with
// another joiner, a node slow to join the two, a peer that stops answering).
base::Result<DevicePairResult> PairDeviceViaCloud(
    reconcile::PersonContext& person, const std::string& node, std::string_view code,
    const std::string& name, std::chrono::milliseconds life = kJoinedPairingLife);

// The hostings this device runs, one task each.
class DevicePairings {
 public:
  explicit DevicePairings(std::shared_ptr<reconcile::PersonContext> person);
  // Ends every hosting (its waiting connection closed) and waits for its task.
  ~DevicePairings();
  DevicePairings(const DevicePairings&) = delete;
  DevicePairings& operator=(const DevicePairings&) = delete;

  // Takes a slot at `node` and serves it on a task of its own; the code to show. ErrCannotPair
  // without an identity folder; the dial's and the node's errors.
  base::Result<std::string> StartAt(const std::string& node, const DevicePairOptions& options);
  // Ends the hosting that showed `code`, so the node forgets its slot and the code pairs no
  // device; nothing when no hosting of this device showed it.
  void Stop(const std::string& code);

 private:
  struct Hosting;
  const std::shared_ptr<reconcile::PersonContext> person_;
  base::Mutex mu_;
  std::vector<std::shared_ptr<Hosting>> hostings_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_DEVICE_PAIRING_H_
