/*
 * Turns an object into a function: Load handles references, and LoadFresh reads the header shared
 * by all types and hands over to the loader for the type. Stitching comes back into Load for its
 * sub-functions with the same Loader, so the path, the built functions and the count span the
 * whole tree.
 */
#include "pdfrender/function/loader.h"

#include <absl/cleanup/cleanup.h>

#include <utility>

namespace tavry::pdfrender::function {
namespace {

// Room for 32 pairs and one stray number, which is dropped.
constexpr size_t kMaxPairValues = 65;

}  // namespace

base::Result<Loaded> Loader::Load(const obj::Object& o, int depth) {
  if (depth > kMaxDepth) return ErrInvalidFunction;
  auto [ref, is_ref] = o.Ref();
  if (!is_ref) return LoadFresh(o, depth);
  if (path_.contains(ref)) return ErrInvalidFunction;
  if (auto it = built_.find(ref); it != built_.end()) {
    // Built before at another depth: it loads here exactly when its stitching still fits.
    if (depth + it->second.height > kMaxDepth) return ErrInvalidFunction;
    return it->second;
  }
  // The refs on the current path are exactly those whose load is running.
  path_.insert(ref);
  // path_ is consulted before built_, so a reference left behind would make a second use side by
  // side, as in [10 0 R 10 0 R], look like a cycle.
  absl::Cleanup leave_path = [this, r = ref] { path_.erase(r); };
  base::Result<Loaded> got = LoadFresh(o, depth);
  if (got.ok()) built_.emplace(ref, *got);
  return got;
}

base::Result<Loaded> Loader::LoadFresh(const obj::Object& o, int depth) {
  // Reused functions never get here and cost nothing; direct objects count each time.
  if (++nodes_ > kMaxNodes) return ErrInvalidFunction;
  const obj::Object v = file_.Resolve(o);
  auto [dict, has_dict] = v.Dict();
  if (!has_dict || dict == nullptr) return ErrInvalidFunction;
  auto [stream, is_stream] = v.Stream();
  const int64_t type = IntKey(file_, dict->Get("FunctionType"));

  Header h;
  h.domain = Floats(file_, dict->Get("Domain"));
  if (h.domain.size() < 2 || h.domain.size() > kMaxPairValues) return ErrInvalidFunction;
  h.domain.resize(h.domain.size() / 2 * 2);
  h.inputs = static_cast<int>(h.domain.size() / 2);
  h.range = Floats(file_, dict->Get("Range"));
  if (h.range.size() > kMaxPairValues) return ErrInvalidFunction;
  const bool needs_range = type == 0 || type == 4;
  if (h.range.size() < 2) {
    if (needs_range) return ErrInvalidFunction;
    h.range.clear();
  }
  h.range.resize(h.range.size() / 2 * 2);
  // With no Range this is 0, which tells the exponential loader to take the count from C0.
  h.outputs = static_cast<int>(h.range.size() / 2);

  switch (type) {
    case 0:
      if (!is_stream) return ErrInvalidFunction;
      return LoadSampled(file_, *dict, *stream, std::move(h));
    case 2:
      return LoadExponential(file_, *dict, std::move(h));
    case 3:
      return LoadStitching(*this, *dict, std::move(h), depth);
    case 4:
      if (!is_stream) return ErrInvalidFunction;
      return LoadPostScript(file_, *stream, std::move(h));
    default:
      return ErrInvalidFunction;
  }
}

base::Result<FunctionPtr> Load(const xref::File& file, const obj::Object& o) {
  Loader l(file);
  base::Result<Loaded> got = l.Load(o, 0);
  if (!got.ok()) return got.error();
  return std::move(got->fn);
}

}  // namespace tavry::pdfrender::function
