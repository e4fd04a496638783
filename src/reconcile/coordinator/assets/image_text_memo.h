// Each note's picture text as last worked out, with what it was worked out from. Indexing asks
// for the picture text of every note again and again, and working it out checks the store for
// every picture's manifest and page text; a repeat over an unchanged note and unchanged derived
// documents gives the remembered answer without touching the store.
//
//   ImageTextBasis basis{heads, scopes, store_writes};
//   if (auto known = memo.Get(note, basis)) return *known;
//   memo.Put(note, basis, WorkedOut());
//
// The basis names everything the answer depends on: the note's heads (its pictures), each of its
// scopes with the revision of that scope's derived document (the pictures' texts), and the
// store's write mark (a picture's manifest or page text arriving or leaving). A basis taken before
// the answer is worked out may only be older than the answer, so a change meanwhile is a miss.
//
// Thread safety: all members may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_IMAGE_TEXT_MEMO_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_IMAGE_TEXT_MEMO_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

struct ImageTextBasis {
  vsync::Heads heads;
  std::vector<std::pair<vsync::ScopeID, uint64_t>> scopes;  // with their derived revisions
  int64_t store_writes = 0;
  friend bool operator==(const ImageTextBasis&, const ImageTextBasis&) = default;
};

class ImageTextMemo {
 public:
  using Answer = std::optional<std::string>;

  // The answer remembered for the note on exactly this basis; nothing otherwise.
  std::optional<Answer> Get(const vsync::NoteID& note, const ImageTextBasis& basis) {
    base::MutexLock lock(mu_);
    auto it = kept_.find(note);
    if (it == kept_.end() || !(it->second.basis == basis)) return std::nullopt;
    return it->second.answer;
  }

  void Put(const vsync::NoteID& note, ImageTextBasis basis, Answer answer) {
    base::MutexLock lock(mu_);
    const size_t size = answer ? answer->size() : 0;
    if (size > kMaxBytes) return;
    if (auto it = kept_.find(note); it != kept_.end()) {
      bytes_ -= it->second.answer ? it->second.answer->size() : 0;
      kept_.erase(it);
    }
    // Forgotten whole when full: working the answers out again is only slower.
    if (bytes_ + size > kMaxBytes || kept_.size() >= kMaxNotes) {
      kept_.clear();
      bytes_ = 0;
    }
    kept_.emplace(note, Kept{std::move(basis), std::move(answer)});
    bytes_ += size;
  }

 private:
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxNotes = 200'000;
  struct Kept {
    ImageTextBasis basis;
    Answer answer;
  };
  base::Mutex mu_;
  std::map<vsync::NoteID, Kept> kept_ ABSL_GUARDED_BY(mu_);
  size_t bytes_ ABSL_GUARDED_BY(mu_) = 0;  // of the answers' texts
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_IMAGE_TEXT_MEMO_H_
