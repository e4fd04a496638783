/*
 * Each Note call overwrites the entry for its key, so both maps hold the latest result and no
 * history. The readers reduce that to a yes or no, or to a list of nodes.
 */
#include "reconcile/coordinator/recovery_book.h"

namespace tavry::reconcile {

bool RecoveryBook::Published(const std::string& key, const Digest& fp) const {
  base::MutexLock lock(mu_);
  auto found = published_.find(key);
  return found != published_.end() && found->second == fp;
}

void RecoveryBook::NotePublished(const std::string& key, const Digest& fp) {
  base::MutexLock lock(mu_);
  published_[key] = fp;
}

void RecoveryBook::NoteOutcome(const Digest& address, const std::string& node,
                               const std::string& error) {
  base::MutexLock lock(mu_);
  outcomes_[address][node] = error;
}

RecoveryBook::Kept RecoveryBook::Outcome(const Digest& address) const {
  Kept kept;
  base::MutexLock lock(mu_);
  auto found = outcomes_.find(address);
  if (found == outcomes_.end()) return kept;
  // These point into the map, which stays unchanged while the lock is held.
  const std::string* failed_node = nullptr;
  const std::string* failed_text = nullptr;
  for (const auto& [node, text] : found->second) {  // a std::map: the nodes come sorted
    if (text.empty()) {
      kept.nodes.push_back(node);
    } else if (failed_node == nullptr) {
      failed_node = &node;
      failed_text = &text;
    }
  }
  // With n1 failed and n2 stored, `nodes` is {n2} and `problem` stays empty; with both failed,
  // n1's text is reported, as the first in order.
  if (kept.nodes.empty() && failed_node != nullptr)
    kept.problem = *failed_node + ": " + *failed_text;
  return kept;
}

}  // namespace tavry::reconcile
