/*
 * Turns a capture into a note in stages: checks that leave the vault untouched, creation of the
 * note, then storing the strips and the text index and adding one page that refers to them. The
 * page goes in last because it needs the references the stores return, so a failure midway leaves
 * a note without a page instead of a page with dangling references. Nothing is rolled back once
 * the note exists.
 */
#include "reconcile/webimport/webimport.h"

#include <fmt/format.h>

#include "canvas/element.h"
#include "canvas/pages.h"
#include "canvas/tiles.h"

namespace tavry::reconcile::webimport {
namespace {

base::Error Failed(std::string_view what, const base::Error& cause) {
  return base::Error::Wrap(fmt::format("reconcile: {}: ", what), cause);
}

// The page element: the strips as tiles top first, one page at (0, 0) below every element.
canvas::Element PageOf(const webcapture::Capture& c, const std::vector<std::string>& strips,
                       const std::string& index) {
  // Needs at least one strip, since front() of an empty vector is undefined. The first strip
  // doubles as the page's own picture.
  canvas::Element page =
      canvas::NewPage(canvas::NewID(), 1, strips.front(), index, 0, 0, 0, c.width, c.Height());
  std::vector<canvas::Tile> tiles;
  tiles.reserve(strips.size());
  // Pairs by position: strips[i] must be the stored reference of c.strips[i], which FillNote keeps
  // by storing in capture order.
  for (size_t i = 0; i < strips.size(); ++i) tiles.push_back({strips[i], 0, c.strips[i].h});
  page.Set("tiles", canvas::PackTiles(tiles));
  // Computed against an empty element list, so elements already on the board are not looked at.
  page.z = canvas::PagesBelow({}, 1).front();
  return page;
}

// Steps 6 to 10, once the note exists: strips, text index, page.
base::Result<void> FillNote(docimport::DocumentVault& vault, const webcapture::Capture& c,
                            const std::string& path, const std::string& id) {
  std::vector<std::string> strips;
  strips.reserve(c.strips.size());
  for (size_t i = 0; i < c.strips.size(); ++i) {
    base::Result<std::string> ref =
        docimport::ImportPageAsset(vault, c.strips[i].png, kStripMedia, kStripExt);
    if (!ref.ok()) return Failed(fmt::format("store strip {} of {}", i + 1, path), ref.error());
    strips.push_back(std::move(*ref));
  }
  base::Result<std::string> index = c.Index().MarshalBinary();
  if (!index.ok()) return Failed("the text of " + path, index.error());
  base::Result<std::string> index_ref =
      docimport::ImportPageAsset(vault, *index, docimport::kPageTextMedia, docimport::kPageTextExt);
  if (!index_ref.ok()) return Failed("store the text of " + path, index_ref.error());
  if (base::Result<void> added = vault.AddPages({PageOf(c, strips, *index_ref)}, id); !added.ok()) {
    return Failed("put the page in " + path, added.error());
  }
  return {};
}

}  // namespace

docimport::ImportOutcome ImportCapture(docimport::DocumentVault& vault, CaptureImport req) {
  // Tested before use, because calling an empty std::function throws.
  if (!req.plan) return {"", base::Error::New("reconcile: a capture needs a plan")};
  const webcapture::Capture& c = req.capture;
  // Validation runs before the plan and before the first write, so a rejected capture leaves no
  // note behind.
  if (base::Result<void> valid = c.Validate(); !valid.ok()) return {"", valid.error()};
  base::Result<std::string> path = docimport::CreatePlanned(vault, req.plan(c.Name(), c.url));
  if (!path.ok()) return {"", path.error()};
  // Creation yields a path but AddPages takes an id, hence the lookup between the two.
  std::optional<std::string> id = vault.IDForPath(*path);
  if (!id) {
    return {"", base::Error::New("reconcile: " + *path +
                                 " was created but the index does not know it")};
  }
  // The path is returned whether or not FillNote succeeds, so a caller tells success by err, not
  // by a non-empty path.
  return {*path, FillNote(vault, c, *path, *id)};
}

}  // namespace tavry::reconcile::webimport
