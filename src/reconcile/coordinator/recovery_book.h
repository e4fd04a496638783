// What this device stored of its recovery data at the nodes since the process started: the
// fingerprint last stored under each key (a phrase part: node, "|" and the phrase's 64 hex
// digits; a first-version blob: the node alone), and per phrase the outcome of this device's last
// attempt to store its part at each node (empty text: stored). Nothing is kept across a restart,
// so every device stores its parts again once per run.
//
//   if (!book.Published(key, fp)) ... store, then book.NotePublished(key, fp);
//   RecoveryBook::Kept kept = book.Outcome(address);   // sorted nodes, or one node's problem
//
// Thread safety: any thread; one lock over both maps, never held across a request.
#ifndef TAVRY_RECONCILE_COORDINATOR_RECOVERY_BOOK_H_
#define TAVRY_RECONCILE_COORDINATOR_RECOVERY_BOOK_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/mutex.h"

namespace tavry::reconcile {

class RecoveryBook {
 public:
  using Digest = std::array<uint8_t, 32>;

  // Whether `fp` is what was last stored under `key`.
  bool Published(const std::string& key, const Digest& fp) const;
  void NotePublished(const std::string& key, const Digest& fp);

  // Records this device's last attempt to store its part of the phrase at `address` on `node`:
  // `error` empty when it was stored.
  void NoteOutcome(const Digest& address, const std::string& node, const std::string& error);
  struct Kept {
    std::vector<std::string> nodes;  // where the last attempt stored the part, sorted
    std::string problem;             // "" unless `nodes` is empty and an attempt failed
  };
  // `problem` is one failing node, ": " and its error text.
  Kept Outcome(const Digest& address) const;

 private:
  mutable base::Mutex mu_;
  std::map<std::string, Digest> published_ ABSL_GUARDED_BY(mu_);
  std::map<Digest, std::map<std::string, std::string>> outcomes_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_RECOVERY_BOOK_H_
