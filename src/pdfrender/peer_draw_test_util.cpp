/*
 * Builds one-page PDFs and draws a PDF's first page three ways, from our SVG and by two outside
 * tools, then scores each pair of pictures. DrawWithPeers works in stages, and a failed stage both
 * fails the test and ends the call with nothing, so the scores rest on three real pictures.
 */
#include "pdfrender/peer_draw_test_util.h"

#include <gtest/gtest.h>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::testing {

std::string MadePage(const std::string& resources, const std::string& content,
                     const std::vector<std::string>& objects) {
  xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources " +
               resources + " >>");
  b.Obj(4, xref::testing::StreamBody("", content));
  // The first extra object is number 5, so `resources` can refer to it as "5 0 R".
  for (size_t i = 0; i < objects.size(); i++) b.Obj(static_cast<uint32_t>(5 + i), objects[i]);
  return b.WithTable("/Root 1 0 R");
}

bool HavePeers() { return HaveTool("rsvg-convert") && HaveTool("pdftoppm") && HaveTool("mutool"); }

std::optional<PeerDraws> DrawWithPeers(const std::string& pdf) {
  auto doc = OpenBytes(pdf);
  EXPECT_TRUE(doc.ok());
  if (!doc.ok()) return std::nullopt;
  auto page = (*doc)->Convert({}, 0, {.glyph_paths = true});
  EXPECT_TRUE(page.ok());
  if (!page.ok()) return std::nullopt;
  auto ours = RsvgDraw(page->svg, 72);
  auto poppler = PdftoppmDraw(pdf, 1, 72);
  auto mutool = MutoolDraw(pdf, 1, 72);
  EXPECT_TRUE(ours && poppler && mutool);
  if (!ours || !poppler || !mutool) return std::nullopt;
  // The page can be moved only now, since RsvgDraw above read its SVG.
  PeerDraws d{.page = std::move(*page),
              .ours = std::move(*ours),
              .poppler = std::move(*poppler),
              .mutool = std::move(*mutool)};
  d.with_poppler = Agreement(d.ours, d.poppler, 32);
  d.with_mutool = Agreement(d.ours, d.mutool, 32);
  // How far the two peers agree between themselves gives a yardstick for our own two scores.
  d.peers = Agreement(d.mutool, d.poppler, 32);
  return d;
}

}  // namespace tavry::pdfrender::testing
