// The note indexer: keeps every note's vector record made from its present body by the present
// embedding model and static model. The index loop calls Pass again and again with a deadline a
// little ahead; a pass checks every note cheaply, drops the records of notes that are gone, then
// chunks, embeds and stores stale notes one at a time until the deadline, a stand-down, or the
// end of the list.
//
//   std::unique_ptr<Indexer> ix = NewIndexer(source, store, embedder);   // embedder may be null
//   ix->SetStatic(static_model);
//   base::Result<PassStats> s = ix->Pass(stop, base::NowPlus(2s));
//
// A note is never half written: its record is saved whole once every chunk has its vectors. Chunk
// vectors of the previous record are reused by chunk hash while the model stays the same.
//
// Thread safety: none; one task (the index loop's) uses an Indexer. The source and the store take
// their own locks, and the embedder may serve searches meanwhile.
#ifndef TAVRY_EMBED_INDEXER_INDEXER_H_
#define TAVRY_EMBED_INDEXER_INDEXER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/error.h"
#include "base/result.h"
#include "embed/indexer/index_source.h"
#include "embed/models.h"

namespace tavry::embed {

inline const base::Error ErrStoodDown = base::Error::New("embed: stood down");
inline const base::Error ErrPassCancelled = base::Error::New("embed: the pass was cancelled");

inline constexpr size_t kEmbedBatch = 16;

struct PassStats {
  int indexed = 0;    // notes whose record is current after the pass
  int total = 0;      // notes the source listed
  int set_aside = 0;  // stale notes skipped because indexing them failed, now or before
  bool gave_way = false;
  bool done = false;  // every stale note was attempted
};

using PassClock = std::chrono::steady_clock;
using PassNow = std::function<PassClock::time_point()>;

class Indexer {
 public:
  // `source` and `store` outlive the indexer; `embedder` may be null (static-only records);
  // `now` reads the time deadlines are judged by.
  Indexer(Source& source, Store& store, std::shared_ptr<Embedder> embedder,
          PassNow now = PassClock::now)
      : source_(source), store_(store), embedder_(std::move(embedder)), now_(std::move(now)) {}

  // The static model from the next pass on; null for none.
  void SetStatic(std::shared_ptr<StaticEmbedder> model) { static_ = std::move(model); }
  // Asked before each stale note and each embedding batch whether to give way now.
  void SetStandDown(std::function<bool()> fn) { stand_down_ = std::move(fn); }

  // One pass; a deadline of time_point{} means none. Errors: ErrNoModel (models.h); a delete's
  // error while dropping records; ErrPassCancelled once `stop` is requested; "note %s: %w" over the
  // first failure when every stale note failed and none is current. Notes that fail otherwise are
  // set aside for this indexer's life and logged.
  base::Result<PassStats> Pass(std::stop_token stop, PassClock::time_point deadline);

 private:
  struct Known {
    std::string model, static_id;
    ChunkHash hash{};
    bool absent = false;
  };
  enum class Outcome { kWritten, kNotWritten };

  void Remember(const std::string& id, std::string model, std::string static_id,
                const ChunkHash& hash);
  bool Current(const Ref& ref, const std::string& model_id, const std::string& static_id);
  // The records of the notes the source marked stale.
  base::Result<void> DropStale();
  base::Result<Outcome> IndexNote(std::stop_token stop, const std::string& model_id,
                                  const Ref& ref);
  base::Result<Outcome> IndexStatic(const Ref& ref, const std::string& body);
  bool StandDown() const { return stand_down_ && stand_down_(); }

  Source& source_;
  Store& store_;
  const std::shared_ptr<Embedder> embedder_;
  const PassNow now_;
  absl::flat_hash_set<std::string> set_aside_;
  std::function<bool()> stand_down_;
  absl::flat_hash_map<std::string, Known> known_;
  std::shared_ptr<StaticEmbedder> static_;
};

std::unique_ptr<Indexer> NewIndexer(Source& source, Store& store,
                                    std::shared_ptr<Embedder> embedder);

}  // namespace tavry::embed

#endif  // TAVRY_EMBED_INDEXER_INDEXER_H_
