// Stand-ins for the vault's vector store and for models, and records made from plain floats, for
// the tests of the vector cache and the semantic search.
#ifndef TAVRY_RECONCILE_VECRANK_VECRANK_TEST_UTIL_H_
#define TAVRY_RECONCILE_VECRANK_VECRANK_TEST_UTIL_H_

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "embed/models.h"
#include "embed/note_vectors.h"
#include "reconcile/vecrank/vector_store.h"

namespace tavry::vecrank {

inline NoteID TestID(uint8_t n) {
  NoteID id{};
  id[15] = n;
  return id;
}

// A record of `model` with one chunk per vector; each chunk's range is [10i+1, 10i+5).
inline embed::NoteVectors TestRecord(const std::string& model,
                                     const std::vector<std::vector<float>>& chunks) {
  embed::NoteVectors nv;
  nv.model_id = model;
  nv.dims = chunks.empty() ? 0 : int64_t(chunks[0].size());
  for (size_t i = 0; i < chunks.size(); ++i) {
    embed::ChunkVector ch;
    ch.start = 10 * i + 1;
    ch.end = 10 * i + 5;
    ch.vec = embed::Quantize(chunks[i]);
    nv.chunks.push_back(std::move(ch));
  }
  return nv;
}

// The store in memory. Thread safety: any thread.
class FakeVectorStore : public VectorStore {
 public:
  base::Result<std::vector<NoteID>> VectorIDs() override {
    base::MutexLock g(mu);
    if (fail_list) return base::Error::New("listing failed");
    std::vector<NoteID> ids;
    for (const auto& [id, b] : slots) ids.push_back(id);
    return ids;
  }
  base::Result<std::optional<RecordBytes>> AllVectors() override {
    if (during_load) during_load();
    base::MutexLock g(mu);
    if (!container) return std::optional<RecordBytes>();
    return std::optional<RecordBytes>(*container);
  }
  base::Result<std::vector<uint8_t>> Vectors(const NoteID& note) override {
    base::MutexLock g(mu);
    slot_reads++;
    auto it = slots.find(note);
    if (it == slots.end()) return base::Error::New("no vectors");
    return it->second;
  }
  base::Result<void> SaveVectorCache(const RecordBytes& records) override {
    base::MutexLock g(mu);
    writes++;
    if (fail_write) return base::Error::New("disk full");
    container = records;
    return {};
  }
  int64_t ContainerBytes() override { return 0; }
  std::map<NoteID, embed::ChunkHash> BodyHashes() override {
    base::MutexLock g(mu);
    return bodies;
  }

  void PutSlot(const NoteID& id, const embed::NoteVectors& nv) {
    base::MutexLock g(mu);
    slots[id] = embed::Encode(nv).value();
  }

  base::Mutex mu;
  std::map<NoteID, std::vector<uint8_t>> slots;
  std::optional<RecordBytes> container;
  std::map<NoteID, embed::ChunkHash> bodies;
  bool fail_list = false;
  bool fail_write = false;
  int writes = 0;
  int slot_reads = 0;
  std::function<void()> during_load;  // runs at the start of AllVectors
};

// An embedder whose vector for a text is the table's entry (a Gather over known texts); unknown
// texts embed as the fallback vector.
class TableEmbedder : public embed::Embedder, public embed::TryEmbedder {
 public:
  TableEmbedder(std::string id, int dims) : id_(std::move(id)), dims_(dims) {}
  int Dims() const override { return dims_; }
  std::string ModelID() const override { return id_; }
  embed::Prefixes GetPrefixes() const override { return {"query: ", "passage: "}; }
  base::Result<std::vector<std::vector<float>>> Embed(
      const std::vector<std::string>& texts) override {
    std::vector<std::vector<float>> out;
    base::MutexLock g(mu);
    for (const std::string& t : texts) {
      seen.push_back(t);
      auto it = table.find(t);
      out.push_back(it != table.end() ? it->second : std::vector<float>(size_t(dims_), 0.1f));
    }
    return out;
  }
  base::Result<std::optional<std::vector<std::vector<float>>>> TryEmbed(
      const std::vector<std::string>& texts) override {
    if (busy) return std::optional<std::vector<std::vector<float>>>();
    TAVRY_ASSIGN_OR_RETURN(std::vector<std::vector<float>> v, Embed(texts));
    return std::optional<std::vector<std::vector<float>>>(std::move(v));
  }

  // The texts embedded so far, in order.
  std::vector<std::string> Seen() {
    base::MutexLock g(mu);
    return seen;
  }

  base::Mutex mu;
  std::map<std::string, std::vector<float>> table;  // set before sharing
  std::vector<std::string> seen ABSL_GUARDED_BY(mu);
  std::atomic<bool> busy{false};

 private:
  std::string id_;
  int dims_;
};

}  // namespace tavry::vecrank

#endif  // TAVRY_RECONCILE_VECRANK_VECRANK_TEST_UTIL_H_
