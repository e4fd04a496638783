// What the vault engine reads and changes of this person's person set: one entry per vault with
// its name, its prior names and the person's watches. The set itself, its lock, its storage in
// the identity folder and its publication belong to the identity code, which hands the
// coordinator a PersonSets at open; a build without identities has none.
//
// Thread safety: implementations serialise Load and Update under the person set's lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_PERSON_SET_H_
#define TAVRY_RECONCILE_COORDINATOR_PERSON_SET_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

inline const base::Error ErrNoPersonSet = base::Error::New("this build keeps no person set");

struct Watch {
  vsync::NoteID id{};  // a note id, or a folder id of the folder registry
  bool folder = false;
  bool on = false;
  int64_t updated_at = 0;  // Unix ms, increasing per target
  friend bool operator==(const Watch&, const Watch&) = default;
};

struct VaultEntry {
  vsync::VaultID vault_id{};
  std::string name;
  std::vector<std::string> prior_names;  // oldest first
  int64_t forgotten_at = 0, deleted_at = 0;
  std::vector<Watch> watches;
};

struct PersonSet {
  std::vector<VaultEntry> vaults;
  // The entry of the vault, or null.
  const VaultEntry* Find(const vsync::VaultID& vault) const;
  VaultEntry* Find(const vsync::VaultID& vault);
};

class PersonSets {
 public:
  virtual ~PersonSets() = default;
  virtual base::Result<PersonSet> Load() = 0;
  // Loads the set, runs `edit` and stores the set when the edit reports a change. Whether it did.
  virtual base::Result<bool> Update(const std::function<bool(PersonSet&)>& edit) = 0;
  // Publishes the stored set to every place that keeps a copy.
  virtual void Publish() = 0;
};

// A person set held in memory: what a device without an identity folder, and the tests, use.
class MemoryPersonSets final : public PersonSets {
 public:
  explicit MemoryPersonSets(PersonSet set = {}) : set_(std::move(set)) {}
  base::Result<PersonSet> Load() override;
  base::Result<bool> Update(const std::function<bool(PersonSet&)>& edit) override;
  void Publish() override;
  int Published() const;

 private:
  mutable base::Mutex mu_;
  PersonSet set_ ABSL_GUARDED_BY(mu_);
  int published_ ABSL_GUARDED_BY(mu_) = 0;
};

// The Unix ms after `previous`: now, or previous + 1 when the clock has not moved past it.
int64_t StampAfter(int64_t previous);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PERSON_SET_H_
