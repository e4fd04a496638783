/*
 * Converts outbox entries to and from JSON and decides which entries survive expiry and a round of
 * posting, working on copies so that the slow posting needs no lock.
 */
#include "hubreports/outbox.h"

#include <algorithm>

namespace tavry::hubreports {

void WriteJson(base::JsonWriter& w, const Outgoing& o) {
  w.BeginObject().Field("report", o.report).Field("at", o.at).EndObject();
}

base::Result<Outgoing> ReadOutgoing(const base::jsonfields::Json& o) {
  if (!o.is_object()) return base::Error::New("an outbox entry is not an object");
  Outgoing out;
  // A missing "report" leaves the default one in place; a present one must be readable.
  if (const auto* report = base::jsonfields::Member(o, "report")) {
    TAVRY_ASSIGN_OR_RETURN(out.report, ReadProblemReport(*report));
  }
  TAVRY_ASSIGN_OR_RETURN(out.at, base::jsonfields::ReadInt(o, "at"));
  return out;
}

void DropExpired(std::vector<Outgoing>& outbox, int64_t now_ms) {
  // Subtracting from now, never from a stored "at", keeps a hostile file from overflowing it.
  const int64_t oldest = now_ms - kOutboxKeepMs;
  // The comparison is strict, so an entry exactly 14 days old stays.
  std::erase_if(outbox, [oldest](const Outgoing& o) { return o.at < oldest; });
}

std::vector<Outgoing> PostBatch(const Poster& post, const std::vector<Outgoing>& batch) {
  std::vector<Outgoing> retry;
  for (const Outgoing& o : batch) {
    if (!Settled(post(kProblemsPath, o.report))) retry.push_back(o);
  }
  return retry;
}

std::vector<Outgoing> AfterRound(std::vector<Outgoing> retry, const std::vector<Outgoing>& current,
                                 const std::vector<Outgoing>& batch) {
  auto in_batch = [&batch](const Outgoing& o) {
    return std::any_of(batch.begin(), batch.end(), [&o](const Outgoing& b) {
      return b.at == o.at && b.report.version == o.report.version;
    });
  };
  for (const Outgoing& o : current) {
    // Batch entries are skipped because their fate is already decided: failures are in `retry`,
    // and adding settled ones back would post them again.
    if (!in_batch(o)) retry.push_back(o);
  }
  return retry;
}

}  // namespace tavry::hubreports
