// The device's history policy for the vault and the thinning pass after a round with the home
// bucket.
#include <fmt/format.h>

#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::reconcile {

HistoryPolicy Coordinator::CurrentHistoryPolicy() const {
  std::lock_guard lock(history_mu_);
  return history_policy_;
}

base::Result<void> Coordinator::SetHistoryPolicy(bool thin, int days) {
  if (days < 0) return ErrNegativeWindow;
  const HistoryPolicy policy{thin, days};
  TAVRY_RETURN_IF_ERROR(PersistHistoryPolicy(root_, seal_.get(), policy));
  {
    std::lock_guard lock(history_mu_);
    history_policy_ = policy;
  }
  docs_->SetThinning(thin);
  return base::Ok();
}

bool Coordinator::HistoryIsElsewhere(const vsync::NoteID& note) { return docs_->Thinned(note); }

ThinningPass Coordinator::ThinAfterRound(const BucketManifest& manifest,
                                         std::chrono::system_clock::time_point now) {
  ThinningPass pass;
  const HistoryPolicy policy = CurrentHistoryPolicy();
  if (!policy.thin) return pass;
  const int64_t cutoff = std::chrono::duration_cast<std::chrono::milliseconds>(
                             now.time_since_epoch() - policy.Window())
                             .count();
  const std::set<vsync::NoteID> open = engine_->OpenNotes();
  for (const auto& [note, keys] : manifest) {
    if (vsync::IsReserved(note) || open.count(note)) continue;
    if (auto rec = states_.Get(note); rec && rec->updated_at > cutoff) continue;
    auto released = docs_->ThinAgainst(keys, note);
    if (!released.ok()) {
      if (!base::Is(released.error(), vsync::ErrNotMine)) {
        base::Logf("[sync] thinning {}: {}", vsync::ShortHex(note), released.error().Text());
      }
      continue;
    }
    if (*released > 0) {
      ++pass.notes;
      pass.chunks += *released;
    }
  }
  if (pass.notes > 0) {
    base::Logf("[sync] {} note(s) now keep their history at the node; {} chunk(s) released here",
               pass.notes, pass.chunks);
  }
  return pass;
}

}  // namespace tavry::reconcile
