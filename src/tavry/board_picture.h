// The picture of a whiteboard, or of one of its elements, that a note embeds: a self-contained
// SVG drawn by the program's own board writer, every image in it an attachment of this vault
// inlined as a data URL, kept in the vault runtime's picture cache until the board changes.
//
// Thread safety: may be called from any thread; two calls may draw the same board at once.
#ifndef TAVRY_TAVRY_BOARD_PICTURE_H_
#define TAVRY_TAVRY_BOARD_PICTURE_H_

#include <cstddef>

#include "tavry/vault_runtime.h"
#include "vault/transclude.h"

namespace tavry {

// The most data URL text one picture inlines, counted before an image is read.
inline constexpr size_t kPictureInlineBytes = size_t{12} << 20;

// `t` (a transclusion of kind "board") with its picture fields filled in: the picture and
// whether an image was left out for size (trimmed) or is not whole on this device (partial,
// and then not cached); dangling when nothing could be drawn, no access when the board cannot
// be read here for want of its key. Unchanged without an open coordinator.
vault::Transcluded BoardPicture(VaultRuntime& rt, vault::Transcluded t);

}  // namespace tavry

#endif  // TAVRY_TAVRY_BOARD_PICTURE_H_
