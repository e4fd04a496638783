// The outbox of problem reports the user agreed to send: each report waits, with the moment of the
// agreement, until the hub takes or refuses it, or until it is 14 days old. The store that keeps
// the outbox in its file runs a round in three steps, holding its lock only in the first and last:
//
//   DropExpired(st.outbox, now);  std::vector<Outgoing> batch = st.outbox;       // under the lock
//   std::vector<Outgoing> retry = PostBatch(post, batch);                        // without it
//   st.outbox = AfterRound(std::move(retry), st.outbox, batch);                  // under the lock
//
// Thread safety: pure functions over the caller's values; the poster may be shared.
#ifndef TAVRY_HUBREPORTS_OUTBOX_H_
#define TAVRY_HUBREPORTS_OUTBOX_H_

#include <cstdint>
#include <vector>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "hubreports/poster.h"
#include "hubreports/reports.h"

namespace tavry::hubreports {

inline constexpr int64_t kOutboxKeepMs = int64_t{14} * 24 * 60 * 60 * 1000;

// One agreed report: {"report": ..., "at": milliseconds since 1970 of the user's yes}.
struct Outgoing {
  ProblemReport report;
  int64_t at = 0;
  friend bool operator==(const Outgoing&, const Outgoing&) = default;
};

void WriteJson(base::JsonWriter& w, const Outgoing& o);
// Fails naming the key of the wrong JSON type; not validated.
base::Result<Outgoing> ReadOutgoing(const base::jsonfields::Json& o);

// Removes every entry agreed to more than 14 days before `now_ms`.
void DropExpired(std::vector<Outgoing>& outbox, int64_t now_ms);

// Posts each report of `batch` in order to kProblemsPath; answers those whose post failed without
// a refusal, to try again, in their order.
std::vector<Outgoing> PostBatch(const Poster& post, const std::vector<Outgoing>& batch);

// The outbox after a round: `retry`, then every entry of `current` that was not in `batch` (same
// "at" and same version), so reports agreed to while the round was posting stay.
std::vector<Outgoing> AfterRound(std::vector<Outgoing> retry, const std::vector<Outgoing>& current,
                                 const std::vector<Outgoing>& batch);

}  // namespace tavry::hubreports

#endif  // TAVRY_HUBREPORTS_OUTBOX_H_
