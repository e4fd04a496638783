// An opened file as a document: its catalog and its pages, with the attributes they inherit from
// the page tree already resolved.
//
//   base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(bytes);
//   base::Result<std::unique_ptr<doc::Doc>> d = doc::Doc::Open(**f);
//   if (const doc::Page* first = (*d)->PageAt(0)) {
//     auto [w, h] = first->Size();
//     std::string content = (*d)->Content(*first);
//   }
//
// The page tree is walked depth first, once, but only as far as the pages asked for: opening a
// large file reads its first page alone, and the rest is read when a later page or the count is
// wanted. Which pages there are, in what order and with what attributes does not depend on how
// far the walk had gone before.
//
// Thread safety: every method may run on many threads at once; the walk is guarded by a lock of
// the Doc's own, and a Page, once walked, never changes or moves.
#ifndef TAVRY_PDFRENDER_PDF_DOC_DOC_H_
#define TAVRY_PDFRENDER_PDF_DOC_DOC_H_

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::doc {

inline const base::Error ErrNoPages = base::Error::New("doc: the document has no pages");

// Pages past this many are left out, and page-tree nodes deeper than kMaxTreeDepth are not
// visited.
inline constexpr size_t kMaxPages = size_t{1} << 20;
inline constexpr int kMaxTreeDepth = 1024;

struct Page {
  obj::Ref ref;  // {0, 0} when the page dictionary was not reached through a reference
  std::shared_ptr<obj::Dict> dict;
  std::shared_ptr<obj::Dict> resources;  // its own or the nearest ancestor's; may be null
  geom::Rect media_box;                  // normalised, of positive size
  geom::Rect crop_box;                   // normalised, of positive size, inside the media box
  int rotate = 0;                        // 0, 90, 180 or 270, degrees clockwise
  double user_unit = 1;                  // greater than 0

  // Maps user space to the shown page: y down, the origin at the top-left corner of the crop box
  // after rotation, in PDF units (the user unit not applied).
  geom::Matrix Matrix() const;
  // The crop box's width and height, swapped for a quarter turn.
  std::pair<double, double> Size() const;
};

namespace internal {
class Walker;
}  // namespace internal

class Doc {
 public:
  // Finds the catalog and walks the page tree up to its first page. `file` must outlive the Doc;
  // Open may rebuild its entries to find a catalog, so it runs before the file is shared. Errors:
  // xref::ErrNoCatalog, ErrNoPages.
  static base::Result<std::unique_ptr<Doc>> Open(xref::File& file);

  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  ~Doc();

  const xref::File& F() const { return *file_; }
  const std::shared_ptr<obj::Dict>& Catalog() const { return catalog_; }
  // The page at `index` in page-tree order, walking the tree as far as it; null past the last
  // page. The pointer stays valid as long as the Doc.
  const Page* PageAt(size_t index) const;
  // The number of pages; walks the rest of the tree.
  size_t PageCount() const { return Pages().size(); }
  // Every page; walks the rest of the tree.
  const std::deque<Page>& Pages() const;

  // The decoded bytes of the page's content streams, each followed by a line feed, at most the
  // file's per-stream cap in all. Streams that fail to decode give what their decoding produced,
  // except that a stream stopped by a filter this reader lacks gives nothing, and the error's
  // text goes to *unsupported when that is not null; never fails.
  std::string Content(const Page& page, std::vector<std::string>* unsupported = nullptr) const;

 private:
  Doc(const xref::File& file, std::shared_ptr<obj::Dict> catalog);
  // Walks until more than `count` pages are known or the tree ends.
  void WalkPast(size_t count) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const xref::File* file_;
  std::shared_ptr<obj::Dict> catalog_;
  mutable base::Mutex mu_;
  // The walk's own state, null once the tree has been walked to its end.
  mutable std::unique_ptr<internal::Walker> walker_ ABSL_GUARDED_BY(mu_);
  // Pages found so far, in order; a deque so that appending moves none.
  mutable std::deque<Page> pages_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::pdfrender::doc

#endif  // TAVRY_PDFRENDER_PDF_DOC_DOC_H_
