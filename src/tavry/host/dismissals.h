// The suggested connections a person dismissed, by the pair of note ids, for each vault folder.
// They live as long as the process: this build keeps no seen state of the person's to store them
// in.
//
//   VaultDismissals(rt->root).Set(a, b, true);
//   auto pairs = VaultDismissals(rt->root).Snapshot();   // Holds(*pairs, b, a) == true
//
// Thread safety: every member may be called from any thread; a snapshot never changes.
#ifndef TAVRY_TAVRY_HOST_DISMISSALS_H_
#define TAVRY_TAVRY_HOST_DISMISSALS_H_

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry {

class Dismissals {
 public:
  using Pairs = std::set<std::pair<vsync::NoteID, vsync::NoteID>>;
  // A pair is the same dismissal in either order.
  void Set(const vsync::NoteID& a, const vsync::NoteID& b, bool dismissed);
  std::shared_ptr<const Pairs> Snapshot() const;
  static bool Holds(const Pairs& pairs, const vsync::NoteID& a, const vsync::NoteID& b);

 private:
  mutable base::Mutex mu_;
  std::shared_ptr<const Pairs> pairs_ ABSL_GUARDED_BY(mu_) = std::make_shared<const Pairs>();
};

// The dismissals of the vault at `root`, made on first use.
Dismissals& VaultDismissals(const std::string& root);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DISMISSALS_H_
