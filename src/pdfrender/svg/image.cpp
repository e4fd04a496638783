/*
 * Writes pictures as SVG elements. One drawn once in its list carries its data inline; one drawn
 * more often is defined at its first use and referenced by id from then on. Image learns which
 * applies from ImageUses, which counts the whole list in advance.
 */
#include <cmath>
#include <span>

#include "base/json_writer.h"
#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/page_writer.h"

namespace tavry::pdfrender::svg {

void AppendImageHref(std::string& dst, const display::ImageData& img) {
  // A positive value is the picture's number plus 1: 3 writes the placeholder followed by 2.
  if (img.deferred > 0) {
    dst += display::kImagePlaceholder;
    AppendNum(dst, 0, img.deferred - 1);
    return;
  }
  dst += "data:";
  dst += img.mime;
  dst += ";base64,";
  dst += base::Base64Encode(
      std::span(reinterpret_cast<const uint8_t*>(img.data.data()), img.data.size()));
}

bool Upscaled(int64_t w, int64_t h, const geom::Matrix& f) {
  if (w < 1 || h < 1) return false;
  // Compares the transformed unit edges with the pixel counts: 100 pixels across 100 units give 1
  // and pass, across 50 units 0.5 and fail.
  return std::hypot(f.a, f.b) / static_cast<double>(w) >= 1 &&
         std::hypot(f.c, f.d) / static_cast<double>(h) >= 1;
}

const std::vector<int32_t>& PageWriter::ImageUses(const display::List& l) {
  // Counted on the first request and cached by address, so a list must neither change nor move
  // while its page is written.
  auto [it, added] = image_uses_.try_emplace(&l);
  if (added) {
    it->second.assign(l.images.size(), 0);
    for (const display::Item& item : l.items) {
      if (item.kind == display::Kind::kImage && item.img >= 0 &&
          static_cast<size_t>(item.img) < l.images.size()) {
        it->second[item.img]++;
      }
    }
  }
  return it->second;
}

void PageWriter::Image(const display::Item& it) {
  if (it.img < 0 || static_cast<size_t>(it.img) >= l_->images.size()) return;
  const display::ImageData& img = l_->images[it.img];
  // PDF draws the first row at the top of the unit square, SVG at y = 0.
  const geom::Matrix f = geom::Mul(geom::Mul({1, 0, 0, -1, 0, 1}, l_->matrices[it.ctm]), m_);
  const bool shared = ImageUses(*l_)[it.img] > 1;
  if (shared) {
    // Nested lists have picture tables of their own, so the list is part of the key.
    auto [entry, added] = images_.try_emplace(std::pair(l_, it.img), next_image_);
    if (added) {
      next_image_++;
      out_ += "<defs><image id=\"i";
      AppendNum(out_, 0, entry->second);
      out_ += "\" width=\"1\" height=\"1\" preserveAspectRatio=\"none\" href=\"";
      AppendImageHref(out_, img);
      out_ += "\"/></defs>";
    }
    out_ += "<use href=\"#i";
    AppendNum(out_, 0, entry->second);
    out_ += '"';
  } else {
    out_ += "<image width=\"1\" height=\"1\" preserveAspectRatio=\"none\"";
  }
  const geom::Point unit[] = {{0, 0}, {1, 1}};
  MatrixAttr(out_, "transform", unit, f, precision_);
  if (!img.smooth && Upscaled(img.w, img.h, f)) out_ += " style=\"image-rendering:pixelated\"";
  if (it.fill.alpha < 1) {
    out_ += " opacity=\"";
    AppendNum(out_, 3, it.fill.alpha);
    out_ += '"';
  }
  if (!shared) {
    out_ += " href=\"";
    AppendImageHref(out_, img);
    out_ += '"';
  }
  out_ += "/>";
}

}  // namespace tavry::pdfrender::svg
