/*
 * Holds an in-memory inverted index of documents keyed by path and ranks them with BM25. Documents
 * are addressed by slot and terms by id, both small integers that index arrays and are reused once
 * freed. Add and Remove change everything under the exclusive lock mu_, while lookups and searches
 * share it; plain_mu_, taken inside mu_, guards the plain texts that readers cache. A search sums
 * scores in per-thread arrays with a cell per slot, then ranks the touched slots and zeroes their
 * cells for the next search.
 */
#include "textindex/index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <utility>

#include "base/mutex.h"

namespace tavry::textindex {
namespace {

// BM25 parameters: kK1 limits the gain from repeating a term, kB sets how strongly length counts.
// In a document of average length, one occurrence weighs 2.2 / 2.2 = 1, three weigh 6.6 / 4.2 =
// 1.57, and the weight stays below 2.2.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// Each word of a query owns one bit of a 64-bit mask; words past this count are ignored.
constexpr size_t kMaxWords = 64;

// Per-thread accumulators of one search, one cell per slot; only the cells a search touched are
// reset afterwards, so a query costs what its posting lists cost, not what the index holds.
struct Scratch {
  std::vector<double> score;
  // Bit i is set once word i has matched the slot; zero means the slot is untouched.
  std::vector<uint64_t> mask;
  std::vector<uint32_t> touched;
};

// The arrays are shared by every Index searched on this thread and only grow, so a search must be
// done with them before the next one on the thread starts.
Scratch& ThreadScratch(size_t slots) {
  thread_local Scratch s;
  // Cells left behind by a search that ended early (an allocation failure while ranking).
  for (uint32_t slot : s.touched) {
    s.score[slot] = 0;
    s.mask[slot] = 0;
  }
  s.touched.clear();
  if (s.score.size() < slots) {
    s.score.resize(slots, 0);
    s.mask.resize(slots, 0);
  }
  return s;
}

}  // namespace

Index::Index(Analyzer analyze) : analyze_(analyze ? std::move(analyze) : Analyzer(Simple)) {}

// Needs mu_ held exclusively. A new id starts with an empty posting list, and the caller must add
// a posting, because an id is freed only when its list becomes empty again.
Index::TermID Index::InternLocked(std::string_view term) {
  auto it = term_ids_.find(term);
  if (it != term_ids_.end()) return it->second;
  TermID id;
  if (!free_terms_.empty()) {
    // RemoveLocked has already emptied the list and name of a freed id.
    id = free_terms_.back();
    free_terms_.pop_back();
  } else {
    id = static_cast<TermID>(post_.size());
    post_.emplace_back();
    names_.emplace_back();
  }
  names_[id] = std::string(term);
  term_ids_.emplace(term, id);
  return id;
}

void Index::Add(std::string_view path, std::string text) {
  // Analysis runs before the lock is taken, so a long text doesn't block readers, and before
  // `text` is moved away.
  std::vector<std::string> terms = analyze_(text);
  internal::StringMap<std::string_view, uint32_t> counts;
  counts.reserve(terms.size());
  for (const std::string& t : terms) ++counts[t];
  auto shared = std::make_shared<const std::string>(std::move(text));

  base::WriterLock lock(mu_);
  // Replacing a document removes the old one first, so its postings and length aren't counted
  // twice. The slot just freed is the one taken next.
  if (auto it = by_path_.find(path); it != by_path_.end()) {
    Slot old = it->second;
    RemoveLocked(old);
    by_path_.erase(it);
  }
  Slot slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<Slot>(docs_.size());
    docs_.emplace_back();
  }
  Entry& e = docs_[slot];
  e.terms.reserve(counts.size());
  for (const auto& [term, count] : counts) {
    TermID id = InternLocked(term);
    // `counts` has each term once, so a document has at most one posting per list. Score relies on
    // this to use the list size as document frequency, and RemoveLocked to stop at the first
    // match.
    post_[id].push_back({slot, count});
    e.terms.push_back(id);
  }
  e.path = std::string(path);
  e.text = std::move(shared);
  // Repeats count: "word word WORD" under Simple has length 3 but a single posting with count 3.
  e.length = static_cast<uint32_t>(terms.size());
  by_path_.emplace(e.path, slot);
  total_len_ += e.length;
  ++live_;
}

// Drops the slot from the postings of its terms and frees it; the caller unmaps its path. A
// posting list is a flat array (8 bytes a posting, scanned in order when scoring), so leaving
// costs a scan of each of the document's lists rather than one map deletion per term.
void Index::RemoveLocked(Slot slot) {
  Entry& e = docs_[slot];
  for (TermID id : e.terms) {
    std::vector<Posting>& list = post_[id];
    auto at =
        std::find_if(list.begin(), list.end(), [slot](const Posting& p) { return p.slot == slot; });
    if (at != list.end()) {
      *at = list.back();
      // Filling the gap with the last posting avoids shifting the rest; scoring doesn't depend on
      // the order of a list.
      list.pop_back();
    }
    // The last document with this term has left. The map entry is erased while names_ still holds
    // its key, and swapping with an empty vector releases memory that clear() would keep.
    if (list.empty()) {
      std::vector<Posting>().swap(list);
      term_ids_.erase(names_[id]);
      std::string().swap(names_[id]);
      free_terms_.push_back(id);
    }
  }
  total_len_ -= e.length;
  --live_;
  // Drops the index's hold on the text and its plain form; callers that already have the shared
  // pointers keep theirs.
  e = Entry{};
  free_.push_back(slot);
}

void Index::Remove(std::string_view path) {
  base::WriterLock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return;
  RemoveLocked(it->second);
  by_path_.erase(it);
}

size_t Index::Len() const {
  base::ReaderLock lock(mu_);
  return live_;
}

bool Index::Has(std::string_view path) const {
  base::ReaderLock lock(mu_);
  return by_path_.contains(path);
}

// The pointer stays valid after the document is replaced or removed; an unknown path gives null.
std::shared_ptr<const std::string> Index::Text(std::string_view path) const {
  base::ReaderLock lock(mu_);
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return nullptr;
  return docs_[it->second].text;
}

std::shared_ptr<const PlainTexts> Index::Plain(std::string_view path) const {
  std::shared_ptr<const std::string> text;
  {
    base::ReaderLock lock(mu_);
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return nullptr;
    const Entry& e = docs_[it->second];
    // Readers share mu_, so the cached pointer needs a lock of its own. plain_mu_ is always taken
    // after mu_.
    base::MutexLock plain_lock(plain_mu_);
    if (e.plain) return e.plain;
    text = e.text;
  }
  // Made outside the locks: a large note must not hold up the index's writers.
  auto made = std::make_shared<const PlainTexts>(PlainTextsOf(*text));
  base::ReaderLock lock(mu_);
  auto it = by_path_.find(path);
  // The document may have been replaced or removed meanwhile. `text` keeps the old string alive,
  // so an equal pointer proves it is the same one; otherwise the result is returned but not
  // cached. Two threads may both do the work, and the later one's result stays cached.
  if (it != by_path_.end() && docs_[it->second].text == text) {
    base::MutexLock plain_lock(plain_mu_);
    docs_[it->second].plain = made;
  }
  return made;
}

std::vector<std::string> Index::Paths() const {
  base::ReaderLock lock(mu_);
  std::vector<std::string> out;
  out.reserve(by_path_.size());
  for (const auto& [path, slot] : by_path_) out.push_back(path);
  return out;
}

// A word may analyse to several terms, and the most frequent one decides: if "e" is in 3 documents
// and "mail" in 10, "e-mail" gives 10. Unknown words give 0.
size_t Index::DocFreq(std::string_view word) const {
  std::vector<std::string> terms = analyze_(word);
  base::ReaderLock lock(mu_);
  size_t best = 0;
  for (const std::string& t : terms) {
    auto it = term_ids_.find(t);
    if (it != term_ids_.end()) best = std::max(best, post_[it->second].size());
  }
  return best;
}

std::vector<Hit> Index::Search(const std::vector<std::string>& words) const {
  return Score(words, false, nullptr);
}

// `others` must not be null. It becomes true when some document matches at least one of the words
// but not all of them.
std::vector<Hit> Index::SearchEvery(const std::vector<std::string>& words, bool* others) const {
  *others = false;
  return Score(words, true, others);
}

// Results follow the order of `paths`, not of rank, and paths that are unknown or match no word
// are left out.
std::vector<RankedHit> Index::RankAmongAll(const std::vector<std::string>& paths,
                                           const std::vector<std::string>& words) const {
  std::vector<RankedHit> out;
  Score(words, false, nullptr, &paths, &out);
  return out;
}

std::vector<Hit> Index::Score(const std::vector<std::string>& words, bool every, bool* others,
                              const std::vector<std::string>* among,
                              std::vector<RankedHit>* ranked_out) const {
  size_t n_words = std::min(words.size(), kMaxWords);
  std::vector<std::vector<std::string>> analysed;
  analysed.reserve(n_words);
  // A word without terms keeps its place, so bit i still stands for words[i]. Since nothing can
  // set that bit, SearchEvery then finds no hits.
  for (size_t i = 0; i < n_words; ++i) analysed.push_back(analyze_(words[i]));

  base::ReaderLock lock(mu_);
  if (live_ == 0 || n_words == 0) return {};
  const double n = static_cast<double>(live_);
  const double avgdl = static_cast<double>(total_len_) / n;
  // All documents are without terms; going on would divide by zero below.
  if (avgdl == 0) return {};
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. Three words give binary
  // 111.
  const uint64_t all = n_words == 64 ? ~uint64_t{0} : (uint64_t{1} << n_words) - 1;

  Scratch& s = ThreadScratch(docs_.size());
  for (size_t i = 0; i < n_words; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    // With `every`, a document that lacks an earlier word is passed over: it cannot hold them
    // all, and the ones that can are summed in the same order as a search of any word sums them.
    const uint64_t before = bit - 1;
    // Any one term of a word sets its bit, so "e-mail" counts as matched in a document with only
    // "mail"; each further matching term adds to the score.
    for (const std::string& term : analysed[i]) {
      auto it = term_ids_.find(term);
      if (it == term_ids_.end()) continue;
      const std::vector<Posting>& list = post_[it->second];
      const double df = static_cast<double>(list.size());
      // The 1 inside the logarithm keeps the weight positive even for a term in every document:
      // with n = df = 10 it is log(1 + 0.5 / 10.5), about 0.047.
      const double idf = std::log(1 + (n - df + 0.5) / (df + 0.5));
      for (const Posting& p : list) {
        if (every && (s.mask[p.slot] & before) != before) {
          *others = true;
          continue;
        }
        const double tf = p.count;
        const double dl = docs_[p.slot].length;
        // A zero mask marks the first touch, so this must come before the bit is set. Listing the
        // slot before its cells change also lets ThreadScratch find them if the search is cut
        // short.
        if (s.mask[p.slot] == 0) s.touched.push_back(p.slot);
        s.score[p.slot] += (kK1 + 1) * tf * idf / (tf + kK1 * (1 - kB + kB * dl / avgdl));
        s.mask[p.slot] |= bit;
      }
    }
  }

  if (among != nullptr) {
    // A hit's competition rank is one more than the hits with a higher coverage, or the same
    // coverage and a higher score.
    std::vector<std::pair<int, double>> keys;
    keys.reserve(s.touched.size());
    for (Slot t : s.touched) keys.push_back({std::popcount(s.mask[t]), s.score[t]});
    // Descending order of coverage, then score, so partition_point below can count the strictly
    // better keys. Keys (2, 5.1), (2, 3.0), (2, 3.0), (1, 7.2) get ranks 1, 2, 2 and 4.
    std::sort(keys.begin(), keys.end(), std::greater<>());
    for (const std::string& path : *among) {
      auto at = by_path_.find(path);
      if (at == by_path_.end() || s.mask[at->second] == 0) continue;
      std::pair<int, double> key{std::popcount(s.mask[at->second]), s.score[at->second]};
      auto first =
          std::partition_point(keys.begin(), keys.end(), [&](const auto& k) { return k > key; });
      ranked_out->push_back({{docs_[at->second].path, key.second, s.mask[at->second], key.first},
                             static_cast<int>(first - keys.begin()) + 1});
    }
    // The next search takes a nonzero mask as a match, so these cells must go back to zero.
    for (Slot t : s.touched) {
      s.score[t] = 0;
      s.mask[t] = 0;
    }
    s.touched.clear();
    return {};
  }
  struct Ranked {
    Slot slot;
    int coverage;
    double score;
    uint64_t mask;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(s.touched.size());
  for (Slot slot : s.touched) {
    if (!every || s.mask[slot] == all) {
      ranked.push_back({slot, std::popcount(s.mask[slot]), s.score[slot], s.mask[slot]});
    } else {
      *others = true;
    }
    // The values were copied into `ranked` where needed, so the cell can be reset in the same
    // pass.
    s.score[slot] = 0;
    s.mask[slot] = 0;
  }
  s.touched.clear();
  std::sort(ranked.begin(), ranked.end(),
            [this](const Ranked& a, const Ranked& b) ABSL_SHARED_LOCKS_REQUIRED(mu_) {
              // Coverage outranks score: two matched words at 1.0 come before one at 9.0. Paths
              // settle ties, which keeps the order independent of slots.
              if (a.coverage != b.coverage) return a.coverage > b.coverage;
              if (a.score != b.score) return a.score > b.score;
              return docs_[a.slot].path < docs_[b.slot].path;
            });
  std::vector<Hit> hits;
  hits.reserve(ranked.size());
  for (const Ranked& r : ranked) hits.push_back({docs_[r.slot].path, r.score, r.mask, r.coverage});
  return hits;
}

}  // namespace tavry::textindex
