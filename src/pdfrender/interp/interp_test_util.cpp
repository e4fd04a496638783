/*
 * Builds and opens a small PDF around the given resources, runs content over it and reduces the
 * resulting list to text or to its painting items. Runs of one fixture share its font and
 * colour-space caches.
 */
#include "pdfrender/interp/interp_test_util.h"

#include <gtest/gtest.h>

namespace tavry::pdfrender::interp::testing {

PageFixture::PageFixture(std::string_view resources,
                         const std::vector<std::pair<uint32_t, std::string>>& objects) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  b.Obj(3, resources);
  for (const auto& [num, body] : objects) b.Obj(num, body);
  // The file must be open first: the resources and the colour spaces are both taken from it.
  opened_ = xref::testing::MustOpen(b.WithTable("/Root 1 0 R"));
  resources_ = opened_->Resolve(obj::Object::MakeRef(3, 0));
  spaces_ = std::make_unique<color::Spaces>(*opened_.file);
}

base::Result<Result> PageFixture::RunWith(const base::Context& ctx, std::string_view content,
                                          const Options& opt) {
  Services svc{.file = opened_.file.get(), .fonts = &fonts_, .spaces = spaces_.get()};
  return interp::Run(ctx, svc, content, resources_.Dict().first, {0, 0, 612, 792}, opt);
}

Result PageFixture::Run(std::string_view content, const Options& opt) {
  base::Result<Result> r = RunWith({}, content, opt);
  // EXPECT, not ASSERT, which cannot be used in a function returning a value; a failed run yields
  // an empty Result.
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(*r) : Result{};
}

std::string Kinds(const display::List& l) {
  // Indexed by the value of display::Kind, so the names must keep the order of its enumerators.
  static constexpr std::string_view kNames[] = {"fill",  "stroke", "fillstroke", "clip", "pop",
                                                "glyph", "image",  "group",      "end"};
  std::string out;
  for (const display::Item& it : l.items) {
    if (!out.empty()) out += ' ';
    out += kNames[static_cast<int>(it.kind)];
  }
  return out;
}

std::vector<display::Item> Paints(const display::List& l) {
  std::vector<display::Item> out;
  for (const display::Item& it : l.items) {
    // Relies on fill, stroke and fillstroke being the first three kinds.
    if (it.kind <= display::Kind::kFillStroke) out.push_back(it);
  }
  return out;
}

}  // namespace tavry::pdfrender::interp::testing
