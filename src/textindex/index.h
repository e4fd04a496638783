// An in-memory inverted index over documents named by a path, ranking them by BM25 (k1 = 1.2,
// b = 0.75) for a list of query words and telling which words each document matched.
//
//   Index idx(Stemmed);
//   idx.Add("notes/a.md", "Walking the dog");
//   std::vector<Hit> hits = idx.Search({"walk", "cat"});  // a.md, Matched 0b01, Coverage 1
//
// Hits come by coverage (more query words matched first), then score, then path in byte order.
// Only the first 64 query words count; later ones are ignored.
//
// Thread safety: every method may be called from any number of threads at once. Add and Remove
// take the write lock (Add analyses its text before taking it); the readers share the read lock,
// Search across its whole scoring and sorting.
//
// Invariants: a slot is live (named in by_path_) or on free_ with an empty entry; no term has an
// empty posting list; live_ == by_path_.size(); total_len_ is the sum of the live entries' lengths.
#ifndef TAVRY_TEXTINDEX_INDEX_H_
#define TAVRY_TEXTINDEX_INDEX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "textindex/fold.h"
#include "textindex/internal/string_map.h"
#include "textindex/plain_text.h"

namespace tavry::textindex {

struct Hit {
  std::string path;
  double score = 0;      // the BM25 score summed over the matched words' terms
  uint64_t matched = 0;  // bit i set when query word i matched
  int coverage = 0;      // the number of query words that matched
  friend bool operator==(const Hit&, const Hit&) = default;
};

struct RankedHit {
  Hit hit;
  int rank = 0;
};

class Index {
 public:
  // An index whose texts and query words are cut by `analyze`; Simple when none is given.
  explicit Index(Analyzer analyze = Simple);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Indexes `text` under `path`, replacing what the path had; a replaced path keeps its slot.
  void Add(std::string_view path, std::string text);
  // Removes `path`; nothing happens when it is absent.
  void Remove(std::string_view path);

  size_t Len() const;
  bool Has(std::string_view path) const;
  // The text stored for `path`, shared rather than copied; nullptr when the path is not indexed.
  std::shared_ptr<const std::string> Text(std::string_view path) const;
  // The plain texts of the stored text (for phrases and snippets), made on the first call for a
  // text and kept until the path's text changes; nullptr when the path is not indexed.
  std::shared_ptr<const PlainTexts> Plain(std::string_view path) const;
  // Every indexed path, in no fixed order.
  std::vector<std::string> Paths() const;
  // The largest number of documents holding any one of the word's terms; 0 when the word has no
  // terms or none of them is indexed.
  size_t DocFreq(std::string_view word) const;
  // The documents that match any of the first 64 words, best first (see the file comment).
  // Empty when there are no words, no live documents, or the live documents hold no terms.
  std::vector<Hit> Search(const std::vector<std::string>& words) const;
  // The hits of Search that match every one of the first 64 words, with the same scores and in
  // the same order, found without scoring the documents that lack a word; `others` tells
  // whether any document matches only some of the words (or a word has no terms while another
  // matches).
  std::vector<Hit> SearchEvery(const std::vector<std::string>& words, bool* others) const;
  // Of `paths`, the documents Search would find, in the order given, each with its hit and its
  // rank in Search's list as competition ranks count it (one more than the hits before it with a
  // different coverage or score).
  std::vector<RankedHit> RankAmongAll(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& words) const;

 private:
  using Slot = uint32_t;
  using TermID = uint32_t;
  struct Posting {
    Slot slot;
    uint32_t count;
  };
  struct Entry {
    std::string path;
    std::vector<TermID> terms;  // distinct terms
    std::shared_ptr<const std::string> text;
    uint32_t length = 0;  // number of terms, repeats included
    // Made from `text` on demand; guarded by plain_mu_ under either lock of mu_.
    mutable std::shared_ptr<const PlainTexts> plain;
  };

  // Search, or with `every` SearchEvery (setting *others), or with `among` RankAmongAll (into
  // *ranked, returning nothing).
  std::vector<Hit> Score(const std::vector<std::string>& words, bool every, bool* others,
                         const std::vector<std::string>* among = nullptr,
                         std::vector<RankedHit>* ranked = nullptr) const;
  void RemoveLocked(Slot slot) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  TermID InternLocked(std::string_view term) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  Analyzer analyze_;
  mutable base::Mutex plain_mu_;  // guards Entry::plain while mu_ is shared
  mutable base::SharedMutex mu_;
  std::vector<Entry> docs_ ABSL_GUARDED_BY(mu_);  // one per slot
  internal::StringMap<std::string, Slot> by_path_ ABSL_GUARDED_BY(mu_);
  std::vector<Slot> free_ ABSL_GUARDED_BY(mu_);  // freed slots, reused last-freed first
  internal::StringMap<std::string, TermID> term_ids_ ABSL_GUARDED_BY(mu_);
  // By TermID; empty for an unused id.
  std::vector<std::vector<Posting>> post_ ABSL_GUARDED_BY(mu_);
  // By TermID: the term, to unmap it when it leaves.
  std::vector<std::string> names_ ABSL_GUARDED_BY(mu_);
  std::vector<TermID> free_terms_ ABSL_GUARDED_BY(mu_);  // ids whose term left the index
  uint64_t total_len_ ABSL_GUARDED_BY(mu_) = 0;
  size_t live_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::textindex

#endif  // TAVRY_TEXTINDEX_INDEX_H_
