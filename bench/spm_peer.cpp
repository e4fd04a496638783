/*
 * Wraps a sentencepiece processor so that callers hold an opaque pointer; Load either yields an
 * object with a loaded model or nothing, and the other methods forward to that model.
 */
#include "spm_peer.h"

#include <sentencepiece_processor.h>

namespace tavry::bench {

struct SpmPeer::Impl {
  sentencepiece::SentencePieceProcessor sp;
};

SpmPeer::SpmPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
SpmPeer::~SpmPeer() = default;

std::unique_ptr<SpmPeer> SpmPeer::Load(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  if (!impl->sp.Load(path).ok()) return nullptr;
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<SpmPeer>(new SpmPeer(std::move(impl)));
}

void SpmPeer::Encode(std::string_view text, std::vector<int>& ids) const {
  (void)impl_->sp.Encode(text, &ids);
}
int SpmPeer::PieceSize() const { return impl_->sp.GetPieceSize(); }
std::string SpmPeer::Piece(int id) const { return impl_->sp.IdToPiece(id); }
float SpmPeer::Score(int id) const { return impl_->sp.GetScore(id); }
bool SpmPeer::IsControl(int id) const { return impl_->sp.IsControl(id); }
int SpmPeer::UnkId() const { return impl_->sp.unk_id(); }

}  // namespace tavry::bench
