// The front matter of every indexed note, parsed once and kept until the note's head changes, so
// that the names and values in use across a vault are counted without reading every note again.
//
//   PropertyCache cache;
//   std::vector<PropertyKey> keys = cache.Keys(states, index);        // warm: a copy of the last
//   auto props = cache.All(states, index);                             // path -> block
//
// The note records are the source: a record whose head differs from the one kept is parsed again,
// a record gone is dropped, and every other note keeps what it had. The last answer of Keys is
// kept while neither the records nor the index changed since it was made.
//
// Thread safety: every method may be called from any thread; one mutex guards the cache. Lock
// order: the cache, then the note states, then the index.
#ifndef TAVRY_RECONCILE_PROPKEYS_PROPERTY_CACHE_H_
#define TAVRY_RECONCILE_PROPKEYS_PROPERTY_CACHE_H_

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "frontmatter/block.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/propkeys/key_tally.h"

namespace tavry::reconcile {

class PropertyCache {
 public:
  // The names in use across the indexed notes with a record, counted over the notes in path
  // order (so a name's spelling is that of the first path using it).
  std::vector<PropertyKey> Keys(const NoteStates& states, const Index& index);
  // Path -> block of every indexed note whose record is not deleted and has front matter. Built
  // again only after a record or a note path changed; shared, never changed once handed out, and
  // never null.
  using PropsMap = std::map<std::string, frontmatter::Block>;
  std::shared_ptr<const PropsMap> All(const NoteStates& states, const Index& index);

 private:
  struct Note {
    std::string head;                                 // as the record holds it
    std::shared_ptr<const frontmatter::Block> block;  // null without front matter
    std::optional<std::vector<KeyUse>> uses;          // counted on the first Keys after a change
    uint64_t seen = 0;                                // the pass that last found the record
  };
  struct Placed {
    std::string* path;
    Note* note;
  };

  // Brings the notes in step with the records and answers the indexed ones.
  std::vector<Placed> SyncLocked(const NoteStates& states, const Index& index,
                                 std::vector<std::string>& paths)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  base::Mutex mu_;
  absl::flat_hash_map<vsync::NoteID, Note> notes_ ABSL_GUARDED_BY(mu_);
  uint64_t pass_ ABSL_GUARDED_BY(mu_) = 0;
  // The last answer of Keys and the generations it was made at.
  std::optional<std::vector<PropertyKey>> keys_ ABSL_GUARDED_BY(mu_);
  uint64_t states_gen_ ABSL_GUARDED_BY(mu_) = 0;
  uint64_t index_gen_ ABSL_GUARDED_BY(mu_) = 0;
  // The last answer of All and the generations it was made at.
  std::shared_ptr<const PropsMap> all_ ABSL_GUARDED_BY(mu_);
  uint64_t all_states_gen_ ABSL_GUARDED_BY(mu_) = 0;
  uint64_t all_index_gen_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_PROPKEYS_PROPERTY_CACHE_H_
