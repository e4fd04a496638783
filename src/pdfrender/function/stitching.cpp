/*
 * Joins several one-input functions into one by giving each a slice of the domain. LoadStitching
 * loads the parts through the Loader, checks that they fit together and places the domain's ends
 * around the inner bounds. Eval then finds the slice holding the input, maps it to that part's
 * encode pair and calls the part, which writes straight into the caller's output.
 */
#include <algorithm>
#include <cstddef>
#include <memory>

#include "pdfrender/function/loader.h"

namespace tavry::pdfrender::function {
namespace {

constexpr size_t kMaxSubs = 1024;

class Stitching final : public Base {
 public:
  Stitching(Header h, std::vector<FunctionPtr> subs, std::vector<float> bounds,
            std::vector<float> encode)
      : Base(std::move(h)),
        subs_(std::move(subs)),
        bounds_(std::move(bounds)),
        encode_(std::move(encode)) {}

  // Includes both ends of the domain; the span is valid only while this object lives.
  std::span<const float> SubDomains() const override { return bounds_; }

 private:
  bool Eval(std::span<const float> in, std::span<float> out) const override {
    const float x = in[0];
    // A value on an inner bound belongs to the later function, the domain's top to the last.
    size_t i = 0;
    while (i + 1 < subs_.size() && !(x < bounds_[i + 1])) ++i;
    // The search stops at the last slice, so i + 1 is a valid index. A NaN input fails every
    // comparison and lands there too.
    const float a = bounds_[i], b = bounds_[i + 1];
    const float e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
    // With domain 0 to 1, a bound at 0.4 and encode 0 1 1 0, an input of 0.7 gives 1 + 0.3 * -1 /
    // 0.6 = 0.5. An empty slice uses e0 to avoid dividing by zero.
    const float e = b - a == 0 ? e0 : e0 + (x - a) * (e1 - e0) / (b - a);
    return subs_[i]->Call(std::span<const float>(&e, 1), out);
  }

  std::vector<FunctionPtr> subs_;
  std::vector<float> bounds_;  // k + 1: the domain's ends around the k - 1 seams
  std::vector<float> encode_;  // 2 x k
};

}  // namespace

base::Result<Loaded> LoadStitching(Loader& l, const obj::Dict& dict, Header h, int depth) {
  if (h.inputs != 1) return ErrInvalidFunction;
  const xref::File& f = l.file();
  auto [fns, fns_ok] = f.Resolve(dict.Get("Functions")).Array();
  if (!fns_ok || fns.empty() || fns.size() > kMaxSubs) return ErrInvalidFunction;
  const size_t k = fns.size();
  const obj::Object bounds_obj = dict.Get("Bounds"), encode_obj = dict.Get("Encode");
  if (!f.Resolve(bounds_obj).Array().second || !f.Resolve(encode_obj).Array().second) {
    return ErrInvalidFunction;
  }
  std::vector<float> inner = Floats(f, bounds_obj), encode = Floats(f, encode_obj);
  // Too few values are an error, while extra ones are ignored below. k is at least 1, so k - 1
  // cannot wrap.
  if (inner.size() < k - 1 || encode.size() < 2 * k) return ErrInvalidFunction;

  std::vector<FunctionPtr> subs;
  subs.reserve(k);
  int height = 0;
  for (const obj::Object& entry : fns) {
    if (f.Resolve(entry).IsNull()) return ErrInvalidFunction;
    base::Result<Loaded> sub = l.Load(entry, depth + 1);
    if (!sub.ok()) return ErrInvalidFunction;
    const Function& fn = *sub->fn;
    if (fn.Inputs() != 1 || fn.Outputs() == 0) return ErrInvalidFunction;
    // One output span serves all parts, so their output counts must match.
    if (!subs.empty() && fn.Outputs() != subs.front()->Outputs()) return ErrInvalidFunction;
    // One more than the tallest part.
    height = std::max(height, sub->height + 1);
    subs.push_back(std::move(sub->fn));
  }

  std::vector<float> bounds;
  bounds.reserve(k + 1);
  bounds.push_back(h.domain[0]);
  bounds.insert(bounds.end(), inner.begin(), inner.begin() + static_cast<ptrdiff_t>(k - 1));
  bounds.push_back(h.domain[1]);
  encode.resize(2 * k);
  // Read before subs and h are moved from; PadRange needs the count.
  h.outputs = subs.front()->Outputs();
  PadRange(h.range, h.outputs);
  return Loaded{std::make_shared<Stitching>(std::move(h), std::move(subs), std::move(bounds),
                                            std::move(encode)),
                height};
}

}  // namespace tavry::pdfrender::function
