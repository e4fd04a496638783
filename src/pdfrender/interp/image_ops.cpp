/*
 * Draws inline images and image XObjects as items of the display list. Both entry points build a
 * source and a cache key and meet in Image, which answers from the cache or charges the pixel
 * budget, decodes and passes the result to DrawDecoded. EmitImage then places the stored picture
 * under the current matrix. A stencil filled with a pattern takes a detour through PatternStencil,
 * which makes it the mask of a group.
 */
#include <absl/cleanup/cleanup.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/error.h"
#include "pdfrender/image/blob.h"
#include "pdfrender/image/dict_read.h"
#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {

namespace {

bool DeviceSpaceName(std::string_view n) {
  return n == "G" || n == "RGB" || n == "CMYK" || n == "DeviceGray" || n == "DeviceRGB" ||
         n == "DeviceCMYK";
}

// The unit square the image fills.
void UnitSquare(display::PathBuilder& pb) {
  pb.MoveTo({0, 0});
  pb.LineTo({1, 0});
  pb.LineTo({1, 1});
  pb.LineTo({0, 1});
  pb.Close();
}

// The unit square's sides under `ctm` in pixels at `dpi`; 0 for a side that is not a number
// or past any picture.
std::array<int64_t, 2> DeviceSize(const geom::Matrix& ctm, double dpi) {
  const auto side = [&](double x, double y) -> int64_t {
    // Lengths under the matrix are in 1/72 inch: a side of 100 at 144 dpi is 200 pixels.
    const double v = std::hypot(x, y) * dpi / 72;
    // Written as a negated comparison so that NaN fails it too; it also keeps the cast below in
    // range.
    if (!(v < 1e9)) return 0;
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(v)));
  };
  return {side(ctm.a, ctm.b), side(ctm.c, ctm.d)};
}

}  // namespace

// The raw text serves as the key only if it settles the colours by itself. A space named in the
// resources may differ between two places with equal bytes, so such an image gets a key that is
// not ok and is decoded each time. An image with no space entry is keyed.
ImageKey InlineKey(const obj::Dict& dict, std::string_view raw) {
  obj::Object cs = dict.Get("CS");
  if (cs.IsNull()) cs = dict.Get("ColorSpace");
  if (!cs.IsNull()) {
    auto [name, is_name] = cs.Name();
    if (!is_name || !DeviceSpaceName(name)) return {};
  }
  ImageKey key;
  key.inline_ = std::string(raw);
  key.ok = true;
  return key;
}

const image::Images& Interpreter::Images() {
  if (svc_.images != nullptr) return *svc_.images;
  // Built on first use and kept, when no shared decoder was supplied.
  if (own_images_ == nullptr)
    own_images_ = std::make_unique<image::Images>(*svc_.file, svc_.spaces);
  return *own_images_;
}

void Interpreter::InlineImage(const content::InlineImage& in) {
  if (hidden_ > 0 || in.dict == nullptr) return;
  ImageKey key = InlineKey(*in.dict, in.raw);
  image::Source src;
  src.dict = in.dict;
  src.raw = std::string(in.data);
  src.resources = resources_;
  Image(std::move(src), std::move(key));
}

void Interpreter::ImageXObject(const obj::Object& raw_ref,
                               std::shared_ptr<const obj::Stream> stream) {
  ImageKey key;
  // Only a reference identifies the picture; a direct object leaves the key unusable.
  if (auto [ref, is_ref] = raw_ref.Ref(); is_ref) {
    key.ref = ref;
    key.ok = true;
  }
  image::Source src;
  // The dictionary is read from the stream before the pointer is moved away on the next line.
  src.dict = stream->dict;
  src.stream = std::move(stream);
  src.resources = resources_;
  Image(std::move(src), std::move(key));
}

bool Interpreter::TakePixels(const obj::Dict* dict) {
  const xref::File& f = *svc_.file;
  const int64_t w = image::IntOf(image::Get(f, dict, "Width"));
  const int64_t h = image::IntOf(image::Get(f, dict, "Height"));
  // A size the decoder refuses costs nothing; it reports the size itself.
  if (w <= 0 || h <= 0) return true;
  int64_t& left = *pixels_left_;
  // Dividing avoids the overflow that w * h could cause. With 3 pixels left, a 2 × 1 picture
  // passes and leaves 1; a second one is refused and leaves the budget untouched.
  if (w > left / h) {
    Miss(kImageBudget);
    return false;
  }
  left -= w * h;
  return true;
}

void Interpreter::Image(image::Source src, ImageKey key) {
  const xref::File& f = *svc_.file;
  src.device = DeviceSize(gstate_.ctm, opt_.raster_dpi);
  const display::Color& c = gstate_.fill.color;
  src.fill = {c.r, c.g, c.b};
  src.alpha = 1;
  const obj::Dict* d = src.dict.get();
  bool stencil = false;
  if (auto [b, ok] = f.Resolve(obj::Get(d, "ImageMask")).Bool(); ok && b) {
    stencil = true;
  } else if (auto [ib, iok] = f.Resolve(obj::Get(d, "IM")).Bool(); iok && ib) {
    stencil = true;
  }
  if (stencil) {
    if (!gstate_.fill_ok) return Miss("fill color space");
    // A pattern has no single colour to put into the pixels, so the stencil's shape becomes a mask
    // instead.
    if (gstate_.fill.shade != 0 || gstate_.fill.tile != 0) return PatternStencil(src);
    src.alpha = gstate_.fill.alpha;
    // Fill colour and opacity end up in a stencil's pixels, so they belong to its key: the same
    // stencil in red and in blue is two pictures.
    key.fill = src.fill;
    key.alpha = src.alpha;
  }
  // Resets the flag on each return below, after EmitImage has run with it set.
  absl::Cleanup own_mask = [this] { own_mask_ = false; };
  own_mask_ = obj::Has(d, "SMask");

  if (key.ok && !stencil_run_) {
    if (auto it = image_cache_.find(key); it != image_cache_.end()) {
      if (!it->second.approx.empty()) Miss(it->second.approx);
      return EmitImage(it->second.idx, src.alpha);
    }
  }
  // Reached only on a cache miss, so repeated drawings cost no budget. Room is asked first, so a
  // full list is not charged either.
  if (!Room(1, 0) || !TakePixels(d)) return;
  std::optional<std::string> blob;
  if (opt_.defer_images && !stencil_run_) {
    blob = image::DeferBlob(f, src);
    // The blob will carry the picture, so the decoder is told not to encode it as well.
    if (blob) src.skip_encode = true;
  }
  std::optional<base::Result<image::Result>> pre;
  // Inline images have no reference to look up, and a picture with an opacity in its pixels is not
  // asked for.
  if (prefetch_ != nullptr && key.ok && key.inline_.empty() && src.alpha == 1) {
    pre = prefetch_->Take(key.ref, src.stream.get(), src.resources, src.skip_encode);
  }
  DrawDecoded(pre ? std::move(*pre) : Images().Decode(src), std::move(blob), key, src.alpha);
}

void Interpreter::DrawDecoded(base::Result<image::Result> pic, std::optional<std::string> blob,
                              const ImageKey& key, double src_alpha) {
  if (!pic.ok()) {
    // A picture whose data does not decode leaves the page short of its content, as does one
    // the renderer cannot draw.
    const base::Error& e = pic.error();
    if (base::Is(e, image::ErrNotDrawn) || base::Is(e, image::ErrNotSupportedYet)) {
      Miss(e.Text());
    } else {
      Miss("image: " + e.Text());
    }
    return;
  }
  image::Result& r = *pic;
  if (!r.approx.empty()) Miss(r.approx);
  display::ImageData data{.mime = std::move(r.mime),
                          .data = std::string(r.data.begin(), r.data.end()),
                          .w = r.w,
                          .h = r.h,
                          .smooth = r.smooth};
  if (blob) {
    out_.deferred.push_back(std::move(*blob));
    // Taken after the push, so the numbers start at 1 and 0 can mean that nothing was deferred.
    data.deferred = static_cast<int32_t>(out_.deferred.size());
  }
  display::List& l = out_.list;
  l.images.push_back(std::move(data));
  const auto idx = static_cast<int32_t>(l.images.size() - 1);
  // Moves the approximation text out of the result, so it has to follow the Miss above. Later hits
  // report the text again from the cache.
  if (key.ok && !stencil_run_) image_cache_.emplace(key, ImageHit{idx, std::move(r.approx)});
  EmitImage(idx, src_alpha);
}

// A source alpha of 0.5 yields an item alpha of 1; a source alpha of 1 yields the current fill
// alpha.
void Interpreter::EmitImage(int32_t idx, double src_alpha) {
  // A stencil's opacity is already in its pixels.
  const double alpha = src_alpha == 1 ? gstate_.fill.alpha : 1;
  display::Item it{.kind = display::Kind::kImage, .ctm = out_.list.AddMatrix(gstate_.ctm)};
  it.img = idx;
  it.fill.alpha = alpha;
  Emit(it);
}

// Draws the stencil into a nested interpreter's list, makes that list a mask, and fills the unit
// square with the pattern inside a group under that mask.
void Interpreter::PatternStencil(const image::Source& src) {
  std::unique_ptr<Interpreter> sub = Nested(area_);
  // Keeps the nested run away from the image cache and from deferral, so its picture stays in its
  // own list.
  sub->stencil_run_ = true;
  sub->gstate_.ctm = gstate_.ctm;
  sub->Image(src, {});
  Adopt(*sub);
  // A stencil that drew nothing leaves no mask, and without one the square would be painted whole.
  if (sub->out_.list.items.empty() || !Room(3, 9)) return;

  display::List& l = out_.list;
  display::Mask mask;
  mask.content = std::make_shared<display::List>(std::move(sub->out_.list));
  l.masks.push_back(std::move(mask));
  display::Item begin{.kind = display::Kind::kGroupBegin, .isolated = true};
  // The size after the push, so masks count from 1 and 0 means none.
  begin.mask = static_cast<int32_t>(l.masks.size());
  begin.fill.alpha = 1;
  Emit(begin);

  // The page may have a path under construction and a clip waiting for it. Both are set aside so
  // that painting the square neither loses the path nor uses up the clip.
  const display::PathBuilder saved = path_;
  const bool clip_pending = clip_pending_;
  clip_pending_ = false;
  path_ = {};
  path_.Begin(l);
  UnitSquare(path_);
  PaintPath(true, false, false, false);
  path_ = saved;
  clip_pending_ = clip_pending;
  Emit({.kind = display::Kind::kGroupEnd});
}

}  // namespace tavry::pdfrender::interp
