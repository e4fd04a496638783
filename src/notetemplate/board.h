// New whiteboards from template boards, and boards saved as templates: every live element is
// copied under a fresh id, references between the copies follow the new ids, relative picture
// sources are re-expressed for the new board's folder, and element texts may have their tokens
// filled in.
//
//   Result<std::string> file = Board(template_text, "Retro", "Templates/retro.svg",
//                                    "Projects/retro.svg", context);
//   std::vector<canvas::Element> saved = CopyElements(board.elements, nullptr, from, to);
//
// Paths are vault-relative with "/" as separator. Pure functions apart from drawing random ids.
#ifndef TAVRY_NOTETEMPLATE_BOARD_H_
#define TAVRY_NOTETEMPLATE_BOARD_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "canvas/element.h"
#include "notetemplate/notetemplate.h"

namespace tavry::notetemplate {

inline const base::Error ErrDocumentTemplate =
    base::Error::New("an imported document is not a template");

// Fills the tokens of an element's text.
using Expander = std::function<std::string(std::string_view)>;

// The file of a new board made from the template board `tmpl`: its elements copied with their
// texts expanded (the context's title set to `title`), its header kept but titled `title`.
// Errors: the board reader's error unchanged; ErrDocumentTemplate for an imported document.
base::Result<std::string> Board(std::string_view tmpl, std::string_view title,
                                std::string_view from, std::string_view to, const Context& context);

// CopyElements with the texts' tokens filled from `context`.
std::vector<canvas::Element> Elements(const std::vector<canvas::Element>& elements,
                                      const Context& context, std::string_view from,
                                      std::string_view to);

// Copies of the live elements in order, each under a new id; "from", "to" and "anc" that name a
// copied element (optionally followed by ":suffix") name its copy; "tx" goes through `expand` when
// one is given; "src" goes through Respell. Deleted elements are left out, and references to
// elements that were not copied keep their text.
std::vector<canvas::Element> CopyElements(const std::vector<canvas::Element>& elements,
                                          const Expander& expand, std::string_view from,
                                          std::string_view to);

// A board's picture source re-expressed for a copy at `to` of the board at `from`. The source
// stays as it is when either path is empty, or when it is absolute, carries a colon (a URL or an
// attachment reference) or leads out of the vault.
std::string Respell(std::string_view src, std::string_view from, std::string_view to);

// `file` relative to `folder`, both vault-relative ("" and "." are the vault's top).
std::string RelPath(std::string_view folder, std::string_view file);

}  // namespace tavry::notetemplate

#endif  // TAVRY_NOTETEMPLATE_BOARD_H_
