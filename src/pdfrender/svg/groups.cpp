/*
 * Writes groups, masks and nested display lists to out_. BeginGroup and Composite call Mask before
 * they open their own element, because Mask puts the definition into the same output. Mask passes
 * its content to Sub, which swaps in fresh per-list state and restores the old state afterwards.
 * The mask table and the id counters stay out of that swap, so nested definitions are numbered on
 * from the page's.
 */
#include <utility>

#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/page_writer.h"

namespace tavry::pdfrender::svg {

void PageWriter::GroupAttrs(int mask, display::Blend blend, bool isolated, double alpha) {
  if (alpha < 1) {
    out_ += " opacity=\"";
    AppendNum(out_, 3, alpha);
    out_ += '"';
  }
  if (mask >= 0) {
    out_ += " mask=\"url(#m";
    AppendNum(out_, 0, mask);
    out_ += ")\"";
  }
  const bool blends = blend != display::Blend::kNormal;
  if (!blends && !isolated) return;
  out_ += " style=\"";
  if (blends) {
    out_ += "mix-blend-mode:";
    out_ += display::CSS(blend);
  }
  // Both properties share one style attribute, as in mix-blend-mode:multiply;isolation:isolate.
  if (blends && isolated) out_ += ';';
  if (isolated) out_ += "isolation:isolate";
  out_ += '"';
}

// Returns true when it opened an element; the caller then has to close it, as it is not counted in
// open_. The alpha passed is 1, so the wrapper never applies the item's own alpha.
bool PageWriter::Composite(const display::Item& it) {
  const int mask = it.mask != 0 ? Mask(it.mask) : -1;
  if (mask < 0 && it.blend == display::Blend::kNormal) return false;
  out_ += "<g";
  GroupAttrs(mask, it.blend, false, 1);
  out_ += '>';
  return true;
}

void PageWriter::BeginGroup(const display::Item& it) {
  const int mask = it.mask != 0 ? Mask(it.mask) : -1;
  out_ += "<g";
  GroupAttrs(mask, it.blend, it.isolated, it.fill.alpha);
  out_ += '>';
  open_++;
  if (mask >= 0) {
    out_ += "<g style=\"isolation:isolate\">";
    open_++;
  }
  // The number of elements this group opened, so that its end can close as many.
  groups_.push_back(mask >= 0 ? 2 : 1);
}

void PageWriter::Region() {
  out_ += " x=\"0\" y=\"0\" width=\"";
  AppendNum(out_, decimals_, w_);
  out_ += "\" height=\"";
  AppendNum(out_, decimals_, h_);
  out_ += '"';
}

int PageWriter::Mask(int32_t index) {
  if (index < 1 || static_cast<size_t>(index) > l_->masks.size()) return -1;
  // The list is part of the key, since index 1 of a nested list is a different mask from index 1
  // of the page.
  auto [entry, added] = masks_.try_emplace(std::pair(l_, index), next_mask_);
  // Copied because Sub may add nested masks to masks_ before the number is last used.
  const int n = entry->second;
  if (!added) return n;
  next_mask_++;
  const display::Mask& mask = l_->masks[index - 1];
  const bool filter = mask.luminosity || mask.transfer.has_value();
  if (filter) {
    out_ += "<filter id=\"f";
    AppendNum(out_, 0, n);
    out_ += "\" filterUnits=\"userSpaceOnUse\"";
    Region();
    // Filters work in linear RGB by default, which would change both the weighted sum and the
    // table lookups.
    out_ += " color-interpolation-filters=\"sRGB\">";
    // Puts the same grey in the three colour channels, so the luminance weights of SVG masking
    // leave it as it is: pure red becomes .3.
    if (mask.luminosity) {
      out_ +=
          "<feColorMatrix type=\"matrix\" values=\".3 .59 .11 0 0 .3 .59 .11 0 0 .3 .59 .11 0 0 "
          "0 0 0 1 0\"/>";
    }
    if (mask.transfer) {
      out_ += "<feComponentTransfer>";
      for (char channel : mask.luminosity ? std::string_view("RGB") : std::string_view("A")) {
        out_ += "<feFunc";
        out_ += channel;
        out_ += " type=\"discrete\" tableValues=\"";
        // A discrete table of 256 entries picks number floor(C × 256): byte 128 gives 128 / 255 ×
        // 256 = 128.5, so entry 128.
        for (size_t k = 0; k < mask.transfer->size(); ++k) {
          if (k > 0) out_ += ' ';
          AppendNum(out_, 4, (*mask.transfer)[k] / 255.0);
        }
        out_ += "\"/>";
      }
      out_ += "</feComponentTransfer>";
    }
    out_ += "</filter>";
  }
  out_ += "<mask id=\"m";
  AppendNum(out_, 0, n);
  out_ += "\" maskUnits=\"userSpaceOnUse\"";
  Region();
  if (!mask.luminosity) out_ += " mask-type=\"alpha\"";
  out_ += '>';
  if (filter) {
    out_ += "<g filter=\"url(#f";
    AppendNum(out_, 0, n);
    out_ += ")\">";
  }
  // Painted inside the filtered group, so areas the content leaves bare take the backdrop's
  // luminosity.
  if (mask.luminosity) {
    out_ += "<rect";
    Region();
    out_ += " fill=\"";
    AppendHexColor(out_, mask.backdrop);
    out_ += "\"/>";
  }
  if (mask.content) Sub(*mask.content, decimals_, m_);
  if (filter) out_ += "</g>";
  out_ += "</mask>";
  return n;
}

void PageWriter::Sub(const display::List& l, int decimals, const geom::Matrix& m,
                     std::span<const geom::Point> offsets) {
  const display::List* saved_list = std::exchange(l_, &l);
  const int saved_open = std::exchange(open_, 0);
  std::vector<int> saved_groups = std::exchange(groups_, {});
  auto saved_clips = std::exchange(clips_, {});
  auto saved_gradients = std::exchange(gradients_, {});
  const geom::Matrix saved_m = std::exchange(m_, m);
  const int saved_decimals = std::exchange(decimals_, decimals);
  const bool saved_nested = std::exchange(nested_, true);
  for (const geom::Point& at : offsets) {
    // Emptied for each offset, so each copy of the list defines the gradients it uses.
    clips_.clear();
    gradients_.clear();
    const bool moved = at.x != 0 || at.y != 0;
    if (moved) {
      out_ += "<g transform=\"translate(";
      AppendNum(out_, decimals, at.x);
      out_ += ' ';
      AppendNum(out_, decimals, at.y);
      out_ += ")\">";
    }
    for (const display::Item& it : l.items) WriteItem(it);
    FlushText();
    // Closes what the list left open and brings open_ back to 0 for the next copy.
    for (; open_ > 0; open_--) out_ += "</g>";
    groups_.clear();
    if (moved) out_ += "</g>";
  }
  l_ = saved_list;
  open_ = saved_open;
  groups_ = std::move(saved_groups);
  clips_ = std::move(saved_clips);
  gradients_ = std::move(saved_gradients);
  m_ = saved_m;
  decimals_ = saved_decimals;
  nested_ = saved_nested;
}

}  // namespace tavry::pdfrender::svg
