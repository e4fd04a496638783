// Finishing, at a vault's open, the move or rename with link rewrites that a kill cut short in an
// earlier run (vault/move_intent.h keeps its record while it runs).
//
//   app::FinishInterruptedMove(v, coordinator);  // before the vault's windows show it
//
// Thread safety: call once per open, before any other move of the vault runs.
#ifndef TAVRY_APP_INTERRUPTED_MOVE_H_
#define TAVRY_APP_INTERRUPTED_MOVE_H_

#include <memory>

namespace tavry::reconcile {
class Coordinator;
}
namespace tavry::vault {
class Vault;
}

namespace tavry::app {

// When the vault holds the record of an interrupted move: with the source still in place, the
// move is made again from the start (the links it rewrote already name the target and stay as
// they are); with only the target there, the engine had rewritten every link before the file
// moved and nothing is left to do, while the plain vault (`c` null), which moves the file first,
// puts it back and makes the move again. With both or neither in place nothing is touched. The
// record is removed in every case; what happened is logged. Waits for `c` to settle first.
void FinishInterruptedMove(const std::shared_ptr<vault::Vault>& v, reconcile::Coordinator* c);

}  // namespace tavry::app

#endif  // TAVRY_APP_INTERRUPTED_MOVE_H_
