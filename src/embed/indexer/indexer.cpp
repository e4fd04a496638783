/*
 * Keeps the vector records of a vault's notes in step with their text and with the models at hand,
 * one pass at a time. A pass asks the source for the notes, deletes records that are stale or no
 * longer listed, then splits and embeds each note whose record does not fit. `known_` remembers
 * what the store holds, so unchanged notes need no load in later passes, and it must change
 * together with the store. `set_aside_` holds notes that failed, so that one bad note does not
 * stop the others or get tried on every pass.
 */
#include "embed/indexer/indexer.h"

#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "notechunk/notechunk.h"

namespace tavry::embed {

// `source` and `store` are held by reference and must outlive the indexer. `embedder` may be null;
// notes are then indexed with the static model alone, if there is one.
std::unique_ptr<Indexer> NewIndexer(Source& source, Store& store,
                                    std::shared_ptr<Embedder> embedder) {
  return std::make_unique<Indexer>(source, store, std::move(embedder));
}

void Indexer::Remember(const std::string& id, std::string model, std::string static_id,
                       const ChunkHash& hash) {
  Known& k = known_[id];
  k.model = std::move(model);
  k.static_id = std::move(static_id);
  k.hash = hash;
  k.absent = false;
}

// An empty id means that model is not at hand and matches whatever the record names, so losing a
// model does not make its records outdated. With `model_id` empty, a record made by "m1" for the
// same body and static model still counts as current.
bool Indexer::Current(const Ref& ref, const std::string& model_id, const std::string& static_id) {
  auto fits = [&](const std::string& model, const std::string& stat, const ChunkHash& hash) {
    return (model_id.empty() || model_id == model) && (static_id.empty() || static_id == stat) &&
           hash == ref.body_hash;
  };
  if (auto it = known_.find(ref.id); it != known_.end()) {
    // An absent record is remembered too, which spares the store a load on each pass until the
    // note is written. A remembered mismatch is not final: the record is loaded and compared
    // again.
    if (it->second.absent) return false;
    if (fits(it->second.model, it->second.static_id, it->second.hash)) return true;
  }
  std::optional<NoteVectors> rec = store_.Load(ref.id);
  if (!rec) {
    known_[ref.id].absent = true;
    return false;
  }
  const bool current = fits(rec->model_id, rec->static_id, rec->body_hash);
  // When the record fits, `static_id` is either the record's own or empty. Remembering an empty
  // one makes a later pass with a static model load the record again instead of trusting the
  // memory.
  Remember(ref.id, rec->model_id, current ? static_id : rec->static_id, rec->body_hash);
  return current;
}

base::Result<void> Indexer::DropStale() {
  auto* stale = dynamic_cast<StaleSource*>(&source_);
  if (stale == nullptr) return base::Ok();
  for (const std::string& id : stale->Stale()) {
    // Forgotten along with the record; otherwise `Current` would go on answering from memory for a
    // record that is gone.
    known_.erase(id);
    TAVRY_RETURN_IF_ERROR(store_.Delete(id));
  }
  return base::Ok();
}

base::Result<PassStats> Indexer::Pass(std::stop_token stop, PassClock::time_point deadline) {
  const PassClock::time_point start = now_();
  PassStats st;
  std::optional<std::vector<Ref>> refs = source_.Refs();
  // A vault that is not ready is no error: the pass ends before it touches any record, so an
  // unsettled list cannot get records deleted.
  if (!refs) return st;
  st.total = int(refs->size());
  if (!embedder_ && !static_) return ErrNoModel;
  const std::string model_id = embedder_ ? embedder_->ModelID() : "";
  const std::string static_id = static_ ? static_->ModelID() : "";
  // Runs before the notes are compared, so a note dropped here is found without a record and
  // indexed again in this same pass if still listed.
  TAVRY_RETURN_IF_ERROR(DropStale());

  // Views into `refs`, which outlive the sweeps below.
  absl::flat_hash_set<std::string_view> listed;
  listed.reserve(refs->size());
  std::vector<const Ref*> todo;
  for (const Ref& ref : *refs) {
    listed.insert(ref.id);
    if (Current(ref, model_id, static_id)) {
      st.indexed++;
    } else {
      todo.push_back(&ref);
    }
  }
  // Records of notes the vault no longer lists.
  for (const std::string& id : store_.IDs()) {
    if (listed.contains(id)) continue;
    known_.erase(id);
    TAVRY_RETURN_IF_ERROR(store_.Delete(id));
  }

  const bool timed = deadline != PassClock::time_point{};
  // A pass that began in time handles at least one note even if the sweeps above used up its time,
  // so short passes still get ahead. With the deadline at 10, a start at 9 and the sweeps done at
  // 11, one note is handled; a start at 10 handles none.
  const bool late = timed && start >= deadline;
  bool handled = false;
  std::optional<base::Error> first;
  for (const Ref* ref : todo) {
    // Cancelling is reported as an error, while running out of time or standing down returns the
    // counts so far, without `done`.
    if (stop.stop_requested()) return ErrPassCancelled;
    if (timed && now_() >= deadline && (handled || late)) return st;
    if (StandDown()) {
      st.gave_way = true;
      return st;
    }
    handled = true;
    if (set_aside_.contains(ref->id)) {
      st.set_aside++;
      continue;
    }
    base::Result<Outcome> got = IndexNote(stop, model_id, *ref);
    if (got.ok()) {
      // A note whose text could not be read counts neither as indexed nor as set aside; nothing is
      // remembered for it, so the next pass tries it again.
      if (*got == Outcome::kWritten) st.indexed++;
      continue;
    }
    if (base::Is(got.error(), ErrStoodDown)) {
      st.gave_way = true;
      return st;
    }
    // Like standing down, these concern the whole pass and not this note, so it is not set aside
    // and stays due for a later pass.
    if (base::Is(got.error(), ErrPassCancelled) || base::Is(got.error(), ErrNoModel)) {
      return got.error();
    }
    set_aside_.insert(ref->id);
    st.set_aside++;
    if (!first) first = base::Error::Wrap("note " + ref->id + ": ", got.error());
  }
  if (first) {
    // An error only when the pass has nothing to show: no note is current and all those due were
    // set aside. With 3 notes due and all failing, one further note that was already current turns
    // the error into a log line.
    if (st.indexed == 0 && size_t(st.set_aside) == todo.size()) return *first;
    base::Logf("[index] {} note(s) set aside this session, first: {}", st.set_aside, first->Text());
  }
  st.done = true;
  return st;
}

// Builds the whole record in memory and saves it once at the end, so a stop or failure halfway
// leaves the old record as it was and loses the batches embedded so far.
base::Result<Indexer::Outcome> Indexer::IndexNote(std::stop_token stop, const std::string& model_id,
                                                  const Ref& ref) {
  std::optional<std::string> body = source_.Body(ref.id);
  if (!body) return Outcome::kNotWritten;
  if (!embedder_) return IndexStatic(ref, *body);
  notechunk::TokenCounter count;
  if (auto* counter = dynamic_cast<TokenCounter*>(embedder_.get())) {
    count = [counter](std::string_view text) { return counter->CountTokens(text); };
  }
  const std::vector<notechunk::Chunk> chunks = notechunk::Split(*body, ref.title, 0, count);
  const std::string prefix = embedder_->GetPrefixes().passage;
  std::optional<NoteVectors> before = store_.Load(ref.id);
  // Vectors of different models cannot be compared, so old ones are reused only when the record
  // names the same model.
  const bool reuse = before && before->model_id == model_id;

  NoteVectors rec;
  rec.model_id = model_id;
  rec.dims = embedder_->Dims();
  rec.body_hash = ref.body_hash;
  if (static_) {
    rec.static_id = static_->ModelID();
    rec.static_dims = static_->Dims();
  }
  std::vector<size_t> queued;
  std::vector<std::string> texts;
  for (const notechunk::Chunk& c : chunks) {
    ChunkVector cv;
    cv.hash = c.hash;
    cv.start = c.start;
    cv.end = c.end;
    if (static_) cv.svec = static_->Embed(c.text);
    // Found by the chunk's hash, not its position: a paragraph that only moved keeps its vector,
    // while `start` and `end` are taken anew.
    const Vector* old = reuse ? before->Lookup(c.hash) : nullptr;
    if (old != nullptr && int64_t(old->Dims()) == rec.dims) {
      cv.vec = *old;
    } else {
      // The size before the push is the index this chunk is about to get. If the middle one of
      // three chunks is reused, `queued` is {0, 2} and the second text's vector goes to chunk 2.
      queued.push_back(rec.chunks.size());
      texts.push_back(prefix + c.text);
    }
    rec.chunks.push_back(std::move(cv));
  }
  for (size_t at = 0; at < texts.size(); at += kEmbedBatch) {
    // Asked again before each batch, so a long note does not hold up a cancel or a stand-down
    // until its end.
    if (stop.stop_requested()) return ErrPassCancelled;
    if (StandDown()) return ErrStoodDown;
    const size_t n = std::min(kEmbedBatch, texts.size() - at);
    std::vector<std::string> batch(texts.begin() + at, texts.begin() + at + n);
    TAVRY_ASSIGN_OR_RETURN(std::vector<std::vector<float>> got, embedder_->Embed(batch));
    // The loop below reads `n` vectors, so any other number is refused; `Pass` ends on this error
    // instead of setting the note aside.
    if (got.size() != n) return ErrNoModel;
    for (size_t i = 0; i < n; ++i) rec.chunks[queued[at + i]].vec = Quantize(got[i]);
  }
  TAVRY_RETURN_IF_ERROR(store_.Save(ref.id, rec));
  // Comes after the save has succeeded; remembered earlier, a failed save would leave the note
  // looking current.
  Remember(ref.id, model_id, rec.static_id, ref.body_hash);
  return Outcome::kWritten;
}

// Reached only without an embedder, and `Pass` has then made sure that `static_` is there.
// `model_id` stays empty and the chunks get no `vec`, so once an embedder with an id is at hand
// the record no longer fits and the note is indexed in full.
base::Result<Indexer::Outcome> Indexer::IndexStatic(const Ref& ref, const std::string& body) {
  NoteVectors rec;
  rec.body_hash = ref.body_hash;
  rec.static_id = static_->ModelID();
  rec.static_dims = static_->Dims();
  for (const notechunk::Chunk& c : notechunk::Split(body, ref.title, 0, nullptr)) {
    ChunkVector cv;
    cv.hash = c.hash;
    cv.start = c.start;
    cv.end = c.end;
    cv.svec = static_->Embed(c.text);
    rec.chunks.push_back(std::move(cv));
  }
  TAVRY_RETURN_IF_ERROR(store_.Save(ref.id, rec));
  Remember(ref.id, "", rec.static_id, ref.body_hash);
  return Outcome::kWritten;
}

}  // namespace tavry::embed
