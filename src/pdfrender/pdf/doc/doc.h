// An opened file as a document: its catalog and its pages, with the attributes they inherit from
// the page tree already resolved.
//
//   base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(bytes);
//   base::Result<std::unique_ptr<doc::Doc>> d = doc::Doc::Open(**f);
//   for (const doc::Page& page : (*d)->Pages()) {
//     auto [w, h] = page.Size();
//     std::string content = (*d)->Content(page);
//   }
//
// Thread safety: a Doc never changes after Open; Content, Matrix and Size may run for many pages
// at once.
#ifndef TAVRY_PDFRENDER_PDF_DOC_DOC_H_
#define TAVRY_PDFRENDER_PDF_DOC_DOC_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

class Doc {
 public:
  // Walks the page tree once. `file` must outlive the Doc; Open may rebuild its entries to find a
  // catalog, so it runs before the file is shared. Errors: xref::ErrNoCatalog, ErrNoPages.
  static base::Result<std::unique_ptr<Doc>> Open(xref::File& file);

  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  const xref::File& F() const { return *file_; }
  const std::shared_ptr<obj::Dict>& Catalog() const { return catalog_; }
  const std::vector<Page>& Pages() const { return pages_; }

  // The decoded bytes of the page's content streams, each followed by a line feed, at most the
  // file's per-stream cap in all. Streams that fail to decode give what their decoding produced;
  // never fails.
  std::string Content(const Page& page) const;

 private:
  Doc(const xref::File& file, std::shared_ptr<obj::Dict> catalog, std::vector<Page> pages)
      : file_(&file), catalog_(std::move(catalog)), pages_(std::move(pages)) {}

  const xref::File* file_;
  std::shared_ptr<obj::Dict> catalog_;
  std::vector<Page> pages_;
};

}  // namespace tavry::pdfrender::doc

#endif  // TAVRY_PDFRENDER_PDF_DOC_DOC_H_
