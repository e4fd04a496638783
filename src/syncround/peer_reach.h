// How each of the vault's devices was reached in the last whole-vault round, and why one was
// not, in words a person reads in the vault's properties.
//
//   ReachBook book;
//   book.Set({{peer, false, "", ExplainUnreached(stream_err, session_err)}}, now_ms);
//   for (const PeerReach& r : book.Last()) ...
//
// Thread safety: ExplainUnreached is pure; a ReachBook may be shared by any threads.
#ifndef TAVRY_SYNCROUND_PEER_REACH_H_
#define TAVRY_SYNCROUND_PEER_REACH_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::syncround {

inline constexpr char kViaOpen[] = "an open connection";
inline constexpr char kViaNode[] = "through the node";

struct PeerReach {
  vsync::DeviceID device{};
  bool reached = false;
  std::string via;     // kViaOpen or kViaNode; empty when not reached
  std::string detail;  // why it was not reached; empty when reached
  int64_t at = 0;      // Unix ms the record was stored
};

// The session error's text; else a stream error's, unless it says "offline", which is a phone
// whose screen is off; with neither, "not reachable right now". In the interface language.
std::string ExplainUnreached(const std::optional<base::Error>& stream_err,
                             const std::optional<base::Error>& session_err);

// The last record of each device, kept for as long as the vault is open.
class ReachBook {
 public:
  // Stamps the records with `now_ms` and replaces each device's earlier one; devices not in the
  // list keep theirs. An empty list changes nothing.
  void Set(std::vector<PeerReach> reaches, int64_t now_ms);
  // Every record, in no particular order.
  std::vector<PeerReach> Last() const;

 private:
  mutable base::Mutex mu_;
  std::map<vsync::DeviceID, PeerReach> last_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_PEER_REACH_H_
