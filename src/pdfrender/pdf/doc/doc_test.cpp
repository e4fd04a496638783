/*
 * Builds small PDFs in memory and checks the pages, attributes and content that Doc reads from
 * them. Most tests write objects with PdfBuilder, open the bytes through MustOpen and then
 * Doc::Open, and compare pages with expected values. The walk tests take one complete walk of a
 * nested tree as the reference, then ask fresh documents for pages in other orders and from
 * several threads. The file must outlive its Doc, so each test keeps both in scope.
 */
#include "pdfrender/pdf/doc/doc.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::doc {
namespace {

using obj::Object;
using xref::testing::MustOpen;
using xref::testing::PdfBuilder;

// A file whose single page has `page_keys` below a /Pages node with `node_keys`.
struct OneDoc {
  // Declared before d so that it is destroyed after it: the Doc keeps a pointer to the file.
  xref::testing::Opened f;
  std::unique_ptr<Doc> d;
};

OneDoc Open(const PdfBuilder& b) {
  OneDoc out{MustOpen(b.WithTable("/Root 1 0 R")), nullptr};
  // Without a file d stays null, which a test can assert on.
  if (!out.f.file) return out;
  base::Result<std::unique_ptr<Doc>> d = Doc::Open(*out.f.file);
  if (d.ok()) {
    out.d = std::move(d).value();
  } else {
    ADD_FAILURE() << d.error().Text();
  }
  return out;
}

OneDoc OnePage(std::string_view node_keys, std::string_view page_keys) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, fmt::format("<< /Type /Pages /Kids [3 0 R] {} >>", node_keys));
  b.Obj(3, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", page_keys));
  // A bare integer, there so that a page can give its rotation by reference as /Rotate 4 0 R.
  b.Obj(4, "90");
  return Open(b);
}

TEST(PageTest, BoxesRotationAndUserUnit) {
  const geom::Rect letter{0, 0, 612, 792};
  // Each row puts keys on the /Pages node, the page or both. Unusable boxes fall back to letter
  // size, and a crop box is cut to the media box: [-10 -10 300 2000] gives {0, 0, 300, 792}.
  // Rotation drops its fraction and wraps into 0 to 270, so 90.7 gives 90, 450 gives 90 and -90
  // gives 270, while 45 gives 0. A /UserUnit on the node does not reach the page.
  struct Case {
    std::string node, page;
    geom::Rect media, crop;
    int rotate;
    double unit;
  } cases[] = {
      {"", "", letter, letter, 0, 1},
      {"", "/MediaBox [612 792 0 0]", letter, letter, 0, 1},
      {"", "/MediaBox [0 0 0 792]", letter, letter, 0, 1},
      {"", "/MediaBox [0 0 100]", letter, letter, 0, 1},
      {"", "/MediaBox [0 0 100 (x)]", letter, letter, 0, 1},
      {"", "/CropBox [700 800 900 900]", letter, letter, 0, 1},
      {"", "/CropBox [0 0 0 0]", letter, letter, 0, 1},
      {"", "/CropBox [-10 -10 300 2000]", letter, {0, 0, 300, 792}, 0, 1},
      {"/MediaBox [0 0 200 300] /Rotate 90 /UserUnit 3",
       "",
       {0, 0, 200, 300},
       {0, 0, 200, 300},
       90,
       1},
      {"/MediaBox [0 0 200 300]", "/MediaBox [0 0 50 60]", {0, 0, 50, 60}, {0, 0, 50, 60}, 0, 1},
      {"/MediaBox 5 0 R", "", letter, letter, 0, 1},
      {"", "/Rotate -90", letter, letter, 270, 1},
      {"", "/Rotate 45", letter, letter, 0, 1},
      {"", "/Rotate 90.7", letter, letter, 90, 1},
      {"", "/Rotate 450", letter, letter, 90, 1},
      {"", "/Rotate (x)", letter, letter, 0, 1},
      {"", "/Rotate 4 0 R", letter, letter, 90, 1},
      {"/Rotate 180", "/Rotate null", letter, letter, 180, 1},
      {"", "/UserUnit 2.5", letter, letter, 0, 2.5},
      {"", "/UserUnit -1", letter, letter, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node + " | " + c.page);
    OneDoc one = OnePage(c.node, c.page);
    ASSERT_TRUE(one.d);
    ASSERT_EQ(one.d->Pages().size(), 1u);
    const Page& p = one.d->Pages()[0];
    EXPECT_EQ(p.media_box, c.media);
    EXPECT_EQ(p.crop_box, c.crop);
    EXPECT_EQ(p.rotate, c.rotate);
    EXPECT_EQ(p.user_unit, c.unit);
    EXPECT_EQ(p.ref, (obj::Ref{3, 0}));
  }
}

TEST(PageTest, MatrixAndSize) {
  OneDoc one = OnePage("", "/Rotate 90");
  const Page& p = one.d->Pages()[0];
  EXPECT_EQ(p.Size(), std::pair(792.0, 612.0));
  // A clockwise quarter turn brings the bottom-left corner to the top left of the shown page and
  // the old top-left corner to the top right, at x = 792.
  EXPECT_EQ(geom::Apply(p.Matrix(), {0, 0}), (geom::Point{0, 0}));
  EXPECT_EQ(geom::Apply(p.Matrix(), {0, 792}), (geom::Point{792, 0}));
  // The Doc hands out const pages, so the changes go to a copy. Its crop box does not start at the
  // origin, so a matrix that forgot to subtract the corner would fail.
  Page q = p;
  q.crop_box = {10, 20, 110, 220};
  struct Case {
    int rotate;
    geom::Point top_left;  // where the shown page's top-left corner lies in user space
  } cases[] = {{0, {10, 220}}, {90, {10, 20}}, {180, {110, 20}}, {270, {110, 220}}};
  // Each quarter turn brings another corner to the top left: top left unrotated, then bottom left,
  // bottom right and top right.
  for (const Case& c : cases) {
    q.rotate = c.rotate;
    EXPECT_EQ(geom::Apply(q.Matrix(), c.top_left), (geom::Point{0, 0})) << c.rotate;
  }
}

TEST(PageTreeTest, InheritanceLoopsAndDuplicates) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2,
        "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 2 0 R 9 0 R] /MediaBox [0 0 100 100] "
        "/Resources << /Font << >> >> /UserUnit 7 >>");
  b.Obj(3, "<< /Type /Page >>");
  // For page 5 this node's /Rotate and /Resources are nearer than the root's. Its second kid leads
  // back to the root from one level down.
  b.Obj(4, "<< /Type /Pages /Kids [5 0 R 2 0 R] /Rotate 90 /Resources 6 0 R >>");
  b.Obj(5, "<< /Type /Page /MediaBox [0 0 50 50] >>");
  b.Obj(6, "<< /XObject << >> >>");
  OneDoc one = Open(b);
  ASSERT_TRUE(one.d);
  const std::deque<Page>& pages = one.d->Pages();
  ASSERT_EQ(pages.size(), 2u);  // 3 listed twice, the loop back to 2, 9 missing
  EXPECT_EQ(pages[0].ref, (obj::Ref{3, 0}));
  EXPECT_EQ(pages[0].media_box, (geom::Rect{0, 0, 100, 100}));
  EXPECT_EQ(pages[0].rotate, 0);
  EXPECT_EQ(pages[0].user_unit, 1);  // /UserUnit is not inherited
  EXPECT_TRUE(pages[0].resources->Has("Font"));
  EXPECT_EQ(pages[1].ref, (obj::Ref{5, 0}));
  EXPECT_EQ(pages[1].media_box, (geom::Rect{0, 0, 50, 50}));
  EXPECT_EQ(pages[1].rotate, 90);
  EXPECT_TRUE(pages[1].resources->Has("XObject"));
}

// Kids arrays shared by every node of a level: visiting each node per path that reaches it
// would take 2^60 steps.
TEST(PageTreeTest, SharedKidsAreVisitedOnce) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 10 0 R >>");
  for (uint32_t level = 10; level < 70; level++) {
    // The two nodes are written in place and have no object number of their own; what repeats is
    // the reference to the next level's array.
    b.Obj(level, fmt::format("[<< /Kids {0} 0 R >> << /Kids {0} 0 R >>]", level + 1));
  }
  b.Obj(70, "[<< /Type /Page >>]");
  b.Obj(2, "<< /Type /Pages /Kids 10 0 R >>");
  std::string data = b.WithTable("/Root 1 0 R");
  // Both strings are 13 characters long, so the offsets in the finished cross-reference table stay
  // right.
  data.replace(data.find("/Pages 10 0 R"), 13, "/Pages 2 0 R ");
  xref::testing::Opened f = MustOpen(data);
  base::Result<std::unique_ptr<Doc>> d = Doc::Open(*f.file);
  ASSERT_TRUE(d.ok()) << d.error().Text();
  EXPECT_EQ((*d)->Pages().size(), 1u);
}

// A tree of nested nodes with inherited boxes, rotations and resources, a page listed twice, a
// loop back to the root, a missing kid and a /Pages node without kids (which is a page).
std::string NestedTree() {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string root_kids;
  for (uint32_t n = 0; n < 12; n++) root_kids += fmt::format("{} 0 R ", 10 + n);
  b.Obj(2,
        "<< /Type /Pages /Kids [" + root_kids + "3 0 R 2 0 R 99 0 R] /MediaBox [0 0 300 400] >>");
  b.Obj(3, "<< /Type /Pages /Rotate 90 >>");
  for (uint32_t n = 0; n < 12; n++) {
    // Node 10 + n takes page numbers from 100 + 4n: n = 2 gives 108 and 109 directly and 110
    // through the inner node 24. The blocks of four never overlap.
    const uint32_t first = 100 + 4 * n;
    // The first page is listed twice and must count once. Rotations run past a full turn, as n = 5
    // gives 450, which a page reads as 90.
    b.Obj(10 + n, fmt::format("<< /Type /Pages /Kids [{0} 0 R {1} 0 R {2} 0 R {0} 0 R] /Rotate {3} "
                              "/Resources << /N {4} >> >>",
                              first, first + 1, 22 + n, 90 * n, n));
    // Widths and crop heights that change with n set the pages of different nodes apart.
    b.Obj(first, fmt::format("<< /Type /Page /MediaBox [0 0 {} 50] >>", 10 + n));
    b.Obj(first + 1, fmt::format("<< /Type /Page /CropBox [0 0 100 {}] >>", 20 + n));
    // The inner node has its own resources, so its page must show /N 60 and not the outer node's
    // n.
    b.Obj(22 + n, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Resources 60 0 R >>", first + 2));
    b.Obj(first + 2, "<< /Type /Page /Rotate 180 >>");
  }
  b.Obj(60, "<< /N 60 >>");
  return b.WithTable("/Root 1 0 R");
}

// What a test compares of a page.
std::string Describe(const Page& p) {
  // The /N of the resources shows which ancestor they came from.
  return fmt::format("{} media {} {} {} {} crop {} {} {} {} rotate {} unit {} resources {}",
                     p.ref.String(), p.media_box.x0, p.media_box.y0, p.media_box.x1, p.media_box.y1,
                     p.crop_box.x0, p.crop_box.y0, p.crop_box.x1, p.crop_box.y1, p.rotate,
                     p.user_unit, obj::Get(p.resources.get(), "N").Int().first);
}

// However far the walk has gone when a page is asked for, and from however many threads, each
// index gives the page the whole walk gives there, and one past the last gives none.
TEST(PageTreeTest, PagesAskedInAnyOrderMatchTheWholeWalk) {
  const std::string data = NestedTree();
  xref::testing::Opened whole_file = MustOpen(data);
  base::Result<std::unique_ptr<Doc>> whole = Doc::Open(*whole_file.file);
  ASSERT_TRUE(whole.ok());
  std::vector<std::string> want;
  for (const Page& p : (*whole)->Pages()) want.push_back(Describe(p));
  ASSERT_EQ(want.size(), 37u);  // 3 a node, the kid-less node 3, loops and repeats left out
  EXPECT_EQ((*whole)->PageCount(), want.size());

  struct Order {
    std::string name;
    std::vector<size_t> indexes;
  };
  std::vector<Order> orders = {{"reversed", {}}, {"every fifth", {}}, {"past the end first", {}}};
  // Testing before the decrement lets the unsigned index reach 0 without wrapping. The first
  // request is for the last page, so the walk has to go that far at once.
  for (size_t i = want.size(); i-- > 0;) orders[0].indexes.push_back(i);
  // Gives 0, 5, 10 up to 35, then 1, 6 and so on, mixing jumps ahead of the walk with returns to
  // pages already found.
  for (size_t k = 0; k < 5; k++) {
    for (size_t i = k; i < want.size(); i += 5) orders[1].indexes.push_back(i);
  }
  // The first index is one past the end, so the tree is walked out before any page is returned.
  orders[2].indexes = {want.size(), 3, 0, want.size() - 1};
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    // Each order needs a new document, because the one before has already walked its tree to the
    // end.
    xref::testing::Opened f = MustOpen(data);
    base::Result<std::unique_ptr<Doc>> d = Doc::Open(*f.file);
    ASSERT_TRUE(d.ok());
    for (size_t i : o.indexes) {
      const Page* p = (*d)->PageAt(i);
      if (i >= want.size()) {
        EXPECT_EQ(p, nullptr) << i;
      } else {
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(Describe(*p), want[i]) << i;
      }
    }
    EXPECT_EQ((*d)->PageCount(), want.size());
  }

  xref::testing::Opened f = MustOpen(data);
  base::Result<std::unique_ptr<Doc>> shared = Doc::Open(*f.file);
  ASSERT_TRUE(shared.ok());
  std::atomic<int> differ = 0;
  {
    // The jthreads join when this scope closes, so `differ` is final when it is checked.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < 8; t++) {
      threads.emplace_back([&, t] {
        // Threads start at different places, so that some extend the walk while others read.
        for (size_t k = 0; k <= want.size(); k++) {
          // There are 38 values, the index past the end included. As 7 shares no factor with 38,
          // each thread meets every index once: thread 1 starts 5, 12, 19.
          const size_t i = (k * 7 + t * 5) % (want.size() + 1);
          const Page* p = (*shared)->PageAt(i);
          // Past the end anything but null is wrong; elsewhere a null or a differing page is.
          if (i == want.size() ? p != nullptr : p == nullptr || Describe(*p) != want[i]) differ++;
        }
      });
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(DocTest, CatalogAndNoPages) {
  PdfBuilder b;
  // The trailer names this catalog as the root, but it has no /Pages, so Open has to find the one
  // in object 4.
  b.Obj(1, "<< /Type /Catalog >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] >>");
  b.Obj(3, "<< /Type /Page >>");
  b.Obj(4, "<< /Type /Catalog /Pages 2 0 R >>");
  OneDoc one = Open(b);
  ASSERT_TRUE(one.d);
  EXPECT_EQ(one.d->Pages().size(), 1u);
  EXPECT_TRUE(one.d->Catalog()->Has("Pages"));

  PdfBuilder none;
  none.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // The only kid does not exist, so the walk ends without a page and Open must fail.
  none.Obj(2, "<< /Type /Pages /Kids [7 0 R] >>");
  xref::testing::Opened f = MustOpen(none.WithTable("/Root 1 0 R"));
  base::Result<std::unique_ptr<Doc>> d = Doc::Open(*f.file);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), ErrNoPages);
}

TEST(ContentTest, StreamsJoinedWithLineFeedsUnderTheCap) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 8 0 R] >>");
  b.Obj(3, "<< /Type /Page /Contents [6 0 R 9 0 R 7 0 R] >>");
  b.Obj(4, "<< /Type /Page >>");
  b.Obj(5, "<< /Type /Page /Contents 6 0 R >>");
  b.Obj(6, xref::testing::StreamBody("", "q 1 0 0 1 0 0 cm"));
  b.Obj(7, xref::testing::StreamBody("/Filter /FlateDecode", xref::testing::Deflate("Q")));
  // Sits between two streams in the first page's /Contents; it must add nothing, not even a line
  // feed.
  b.Obj(9, "(not a stream)");
  std::string many = "[";
  // The stream's 16 bytes and a line feed, 100000 times over, would make 1,700,000 bytes; the cap
  // of 1000 applies to the joined content, not to each stream alone.
  for (int i = 0; i < 100000; i++) many += "6 0 R ";
  b.Obj(8, "<< /Type /Page /Contents " + many + "] >>");
  xref::testing::Opened f =
      MustOpen(b.WithTable("/Root 1 0 R"),
               xref::Options{.max_stream = 1000, .password = "", .max_decoded = 0});
  base::Result<std::unique_ptr<Doc>> d = Doc::Open(*f.file);
  ASSERT_TRUE(d.ok());
  const std::deque<Page>& p = (*d)->Pages();
  EXPECT_EQ((*d)->Content(p[0]), "q 1 0 0 1 0 0 cm\nQ\n");
  // A page without /Contents gives an empty string, not an error.
  EXPECT_EQ((*d)->Content(p[1]), "");
  EXPECT_EQ((*d)->Content(p[2]), "q 1 0 0 1 0 0 cm\n");
  EXPECT_EQ((*d)->Content(p[3]).size(), 1000u);
}

}  // namespace
}  // namespace tavry::pdfrender::doc
