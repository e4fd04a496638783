// The picture of a whiteboard, or of one of its elements, that a note embeds: a self-contained
// SVG drawn by the program's own board writer, every image in it an attachment of this vault
// inlined as a data URL, kept in the vault runtime's picture cache until the board changes.
//
// Thread safety: may be called from any thread; two calls may draw the same board at once.
#ifndef TAVRY_TAVRY_SERVICE_BOARD_PICTURE_H_
#define TAVRY_TAVRY_SERVICE_BOARD_PICTURE_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "canvas/element.h"
#include "reconcile/coordinator/assets/asset_fetcher.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_runtime.h"
#include "vault/transclude.h"

namespace tavry {

// The most data URL text one picture inlines, counted before an image is read.
inline constexpr size_t kPictureInlineBytes = size_t{12} << 20;

// The reduce level (0 full size, each level halving) at which the picture of the board, or of its
// element `fragment`, draws document page pictures: a whole board whose larger extent (its
// height weighted 0.75) passes 1200 units draws them at level 1, past 2400 at level 2. Always 0
// for one element, and for a board without a live element that has bounds.
int PictureReduce(const std::vector<canvas::Element>& elements, std::string_view fragment);

// `t` (a transclusion of kind "board") with its picture fields filled in: the picture and
// whether an image was left out for size (trimmed) or is not whole on this device (partial,
// and then not cached); dangling when nothing could be drawn, no access when the board cannot
// be read here for want of its key. Unchanged without an open coordinator. A partial picture
// starts fetching the board's missing attachments in the background; `landed` is told each
// one that arrives, so the page can ask for the picture again.
vault::Transcluded BoardPicture(VaultRuntime& rt, vault::Transcluded t,
                                const reconcile::AssetFetcher::LandedFn& landed);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_BOARD_PICTURE_H_
