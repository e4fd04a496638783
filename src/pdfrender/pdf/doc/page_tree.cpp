// The page tree walked once, as far as it is asked, into a flat list of pages with their
// inherited attributes.
#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <vector>

#include "base/mutex.h"
#include "pdfrender/pdf/doc/doc.h"

namespace tavry::pdfrender::doc {
namespace internal {
namespace {

using obj::Object;

// What a node hands to its kids: the resources in force and the raw /MediaBox, /CropBox and
// /Rotate values, each null until some node sets it.
struct Inherited {
  std::shared_ptr<obj::Dict> resources;
  Object media_box, crop_box, rotate;
};

struct Pending {
  Object node;
  int depth;
  Inherited attrs;
};

}  // namespace

// A depth-first walk that can stop after any node and go on later: the nodes still to visit are
// on an explicit stack, so stopping changes nothing of what is found.
class Walker {
 public:
  Walker(const xref::File& f, const Object& root) : f_(f), stack_{{root, 0, {}}} {}

  bool Done() const { return stack_.empty(); }

  // Visits nodes until one more page has been appended to `pages` or the tree ends.
  void Next(std::deque<Page>& pages) {
    const size_t before = pages.size();
    while (!stack_.empty() && pages.size() == before) {
      Pending p = std::move(stack_.back());
      stack_.pop_back();
      Visit(std::move(p), pages);
    }
  }

 private:
  void Visit(Pending p, std::deque<Page>& pages) {
    if (p.depth > kMaxTreeDepth || pages.size() >= kMaxPages) return;
    auto [ref, is_ref] = p.node.Ref();
    if (is_ref && !refs_.insert(ref).second) return;
    Object node = f_.Resolve(p.node);
    auto [dict, is_dict] = node.Dict();
    // A dictionary reached twice, directly or through different references, is visited once:
    // kids arrays shared between nodes would otherwise multiply the walk at every level.
    if (!is_dict || !dicts_.insert(dict).second) return;
    Inherited& a = p.attrs;
    if (Object res = f_.Resolve(dict->Get("Resources")); res.Dict().second) {
      a.resources = res.SharedDict();
    }
    for (auto [key, slot] : {std::pair{"MediaBox", &a.media_box}, std::pair{"CropBox", &a.crop_box},
                             std::pair{"Rotate", &a.rotate}}) {
      if (Object v = dict->Get(key); !v.IsNull()) *slot = std::move(v);
    }
    const bool is_page = dict->Get("Type").Name() == std::pair(std::string_view("Page"), true);
    const Object kids_value = f_.Resolve(dict->Get("Kids"));
    auto [kids, has_kids] = kids_value.Array();
    if (!has_kids || is_page) {
      pages.push_back(MakePage(is_ref ? ref : obj::Ref{}, node.SharedDict(), a));
      return;
    }
    // Reversed, so that the first kid comes off the stack first and the order stays depth first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack_.push_back({*it, p.depth + 1, a});
  }

  Page MakePage(obj::Ref ref, std::shared_ptr<obj::Dict> dict, const Inherited& a) const {
    Page page;
    page.ref = ref;
    page.resources = a.resources;
    page.media_box = Rect(a.media_box).value_or(geom::Rect{0, 0, 612, 792});
    page.crop_box = page.media_box;
    if (std::optional<geom::Rect> crop = Rect(a.crop_box)) {
      geom::Rect clipped = geom::Intersect(*crop, page.media_box);
      if (!clipped.Empty()) page.crop_box = clipped;
    }
    if (auto [r, ok] = f_.Resolve(a.rotate).Int(); ok) {
      int64_t m = r % 360;
      if (m < 0) m += 360;
      page.rotate = static_cast<int>(m / 90 * 90);
    }
    if (auto [u, ok] = f_.Resolve(dict->Get("UserUnit")).Number(); ok && u > 0) page.user_unit = u;
    page.dict = std::move(dict);
    return page;
  }

  std::optional<geom::Rect> Rect(const Object& value) const {
    const Object array = f_.Resolve(value);
    auto [elems, ok] = array.Array();
    if (!ok || elems.size() < 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; i++) {
      Object e = f_.Resolve(elems[i]);
      if (e.kind() != obj::Kind::kInt && e.kind() != obj::Kind::kReal) return std::nullopt;
      v[i] = e.Number().first;
      if (!std::isfinite(v[i])) return std::nullopt;
    }
    geom::Rect r = geom::Rect{v[0], v[1], v[2], v[3]}.Normalize();
    if (r.Empty()) return std::nullopt;
    return r;
  }

  const xref::File& f_;
  std::vector<Pending> stack_;
  absl::flat_hash_set<obj::Ref> refs_;
  absl::flat_hash_set<const obj::Dict*> dicts_;
};

}  // namespace internal

Doc::Doc(const xref::File& file, std::shared_ptr<obj::Dict> catalog)
    : file_(&file),
      catalog_(std::move(catalog)),
      walker_(std::make_unique<internal::Walker>(file, catalog_->Get("Pages"))) {}

Doc::~Doc() = default;

base::Result<std::unique_ptr<Doc>> Doc::Open(xref::File& file) {
  obj::Object root = file.Resolve(obj::Get(file.Trailer(), "Root"));
  if (!root.Dict().second) return xref::ErrNoCatalog;
  std::shared_ptr<obj::Dict> catalog = root.SharedDict();
  if (!catalog->Has("Pages")) {
    if (std::shared_ptr<obj::Dict> found = file.ScanForCatalog()) catalog = std::move(found);
  }
  std::unique_ptr<Doc> d(new Doc(file, std::move(catalog)));
  if (d->PageAt(0) == nullptr) return ErrNoPages;
  return d;
}

void Doc::WalkPast(size_t count) const {
  while (walker_ && pages_.size() <= count) {
    walker_->Next(pages_);
    if (walker_->Done()) walker_.reset();
  }
}

const Page* Doc::PageAt(size_t index) const {
  base::MutexLock lock(mu_);
  WalkPast(index);
  return index < pages_.size() ? &pages_[index] : nullptr;
}

const std::deque<Page>& Doc::Pages() const {
  base::MutexLock lock(mu_);
  WalkPast(kMaxPages);
  return pages_;
}

}  // namespace tavry::pdfrender::doc
