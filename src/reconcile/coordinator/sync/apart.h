// Peer devices of the vault whose keyrings stand at another key generation than this device's:
// the two sync with different copies of the vault. The book remembers, in memory only, when each
// kind of apartness was first and last seen and picks the one record the user is shown.
//
//   ApartBook book;
//   book.Note(JudgeApart(ours, theirs, ManifestDevice(home.get(), peer)), now, peer);
//   std::optional<Apart> shown = book.Shown(now);
//
// A record is shown once it has stood 600 s since its kind was first seen and while it was seen
// again within the last 1,800 s; a revoked record is shown at once. Among the records standing, a
// revoked one beats one with this device behind, which beats one with the peer behind.
//
// Thread safety: none; the sync-state track guards its book with its own lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_APART_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_APART_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// The record the user is shown.
struct Apart {
  // The peer's name from the home membership, else the first 8 hex digits of its id; empty in a
  // revoked record.
  std::string device;
  int64_t theirs = 0, ours = 0;  // the two key generations; theirs 0 in a revoked record
  bool behind = false;           // this device was not given the peer's generation; revoked too
  bool revoked = false;          // this copy runs as a device the person set records as removed

  friend bool operator==(const Apart&, const Apart&) = default;
};

class ApartBook {
 public:
  using Clock = std::chrono::steady_clock;

  // With a record, sets `device`'s entry: a sighting of the same kind (the same `behind` and
  // `revoked`) keeps when it was first seen, another kind starts anew. Without one, clears the
  // entry. Whether the shown record, before and after, differs.
  bool Note(const std::optional<Apart>& apart, Clock::time_point now,
            const vsync::DeviceID& device);
  // The record to show at `now`; none when no entry stands.
  std::optional<Apart> Shown(Clock::time_point now) const;

 private:
  struct Seen {
    Apart apart;
    Clock::time_point since, last;
  };
  std::map<vsync::DeviceID, Seen> seen_;
};

// How the home membership document lists a device.
struct ManifestEntry {
  std::string label;    // its name when it has one, else the first 8 hex digits of its id
  bool listed = false;  // it is listed and its revocation time is 0
};
// `home` may be null (the document could not be read): the device is then named by its digits and
// not listed.
ManifestEntry ManifestDevice(const crdt::Doc* home, const vsync::DeviceID& device);

// The record of a peer at generation `theirs` seen from this device at `ours`: this device behind
// when below, the peer behind when below and still listed; none otherwise (the same generation,
// or a peer behind that is no current device of the vault).
std::optional<Apart> JudgeApart(int64_t ours, int64_t theirs, const ManifestEntry& peer);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_APART_H_
