// What the note indexer needs of a vault: the notes to index and their text (Source, and the
// notes whose records must go at once, StaleSource), and where their vector records live (Store).
// The vault's coordinator implements both; tests use stand-ins.
#ifndef TAVRY_EMBED_INDEXER_INDEX_SOURCE_H_
#define TAVRY_EMBED_INDEXER_INDEX_SOURCE_H_

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "embed/note_vectors.h"

namespace tavry::embed {

// A note as the indexer sees it.
struct Ref {
  std::string id;       // 32 lower-case hexadecimal digits
  std::string title;    // handed to the chunker
  ChunkHash body_hash;  // of the note's body as the vault records it
};

// Thread safety: used by one indexing task at a time.
class Source {
 public:
  virtual ~Source() = default;
  // Every note to index; nothing while the vault is not ready (it has not settled).
  virtual std::optional<std::vector<Ref>> Refs() = 0;
  // The text to index for the note; nothing when it cannot be read.
  virtual std::optional<std::string> Body(const std::string& id) = 0;
};

// A source that also names notes whose records must be dropped now.
class StaleSource {
 public:
  virtual ~StaleSource() = default;
  // The ids marked since the last call; the marks are cleared.
  virtual std::vector<std::string> Stale() = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // The note's record; nothing when there is none or it does not read.
  virtual std::optional<NoteVectors> Load(const std::string& id) = 0;
  // Replaces the note's record whole.
  virtual base::Result<void> Save(const std::string& id, const NoteVectors& record) = 0;
  virtual base::Result<void> Delete(const std::string& id) = 0;
  // Every note that has a record.
  virtual std::vector<std::string> IDs() = 0;
};

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_INDEXER_INDEX_SOURCE_H_
