// A decoded symbol dictionary: the exported symbols in export order.
//
// Symbols are final once decoded, so dictionaries and text regions share them by reference rather
// than copying a bitmap into every dictionary that re-exports it.
// Thread safety: none while being built; read-only afterwards.
#ifndef TAVRY_PDFRENDER_JBIG2_SYMBOL_DICT_H_
#define TAVRY_PDFRENDER_JBIG2_SYMBOL_DICT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2::symbol {

using Symbol = std::shared_ptr<const page::Image>;  // null for an absent symbol

struct Dict {
  std::vector<Symbol> images;

  void AddImage(Symbol s) { images.push_back(std::move(s)); }
  // Null when absent or out of range.
  const page::Image* GetImage(uint32_t i) const {
    return i < images.size() ? images[i].get() : nullptr;
  }
  uint32_t NumImages() const { return static_cast<uint32_t>(images.size()); }
};

}  // namespace tavry::jbig2::symbol

#endif  // TAVRY_PDFRENDER_JBIG2_SYMBOL_DICT_H_
