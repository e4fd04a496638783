#include "pdfrender/font/gsub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using testing::Be;

struct Feature {
  std::string tag;
  std::vector<uint16_t> lookups;
};

// A GSUB table: one script with one language system (listing `lang_features`, or none so that
// only the default language system would reach them), the features, and lookups given as their
// bytes (type, flag, subtables counted from the lookup's start).
std::vector<uint8_t> Gsub(const std::vector<uint16_t>& lang_features,
                          const std::vector<Feature>& features,
                          const std::vector<std::vector<uint8_t>>& lookups,
                          uint32_t version = 0x00010000) {
  Be scripts;  // at 10
  scripts.U16(1).Tag("kana").U16(8);
  scripts.U16(0).U16(1).Tag("JAN ").U16(10);  // Script: no default, one LangSys at +10
  scripts.U16(0).U16(0xFFFF).U16(static_cast<uint32_t>(lang_features.size()));
  for (uint16_t f : lang_features) scripts.U16(f);
  Be feats;
  feats.U16(static_cast<uint32_t>(features.size()));
  uint32_t at = 2 + 6 * static_cast<uint32_t>(features.size());
  Be bodies;
  for (const Feature& f : features) {
    feats.Tag(f.tag).U16(at + static_cast<uint32_t>(bodies.b.size()));
    bodies.U16(0).U16(static_cast<uint32_t>(f.lookups.size()));
    for (uint16_t l : f.lookups) bodies.U16(l);
  }
  feats.Raw(bodies.b);
  Be list;
  list.U16(static_cast<uint32_t>(lookups.size()));
  uint32_t lat = 2 + 2 * static_cast<uint32_t>(lookups.size());
  Be lbodies;
  for (const auto& l : lookups) {
    list.U16(lat + static_cast<uint32_t>(lbodies.b.size()));
    lbodies.Raw(l);
  }
  list.Raw(lbodies.b);
  const uint32_t script_at = 10, feature_at = script_at + static_cast<uint32_t>(scripts.b.size());
  const uint32_t lookup_at = feature_at + static_cast<uint32_t>(feats.b.size());
  Be t;
  t.U32(version)
      .U16(script_at)
      .U16(feature_at)
      .U16(lookup_at)
      .Raw(scripts.b)
      .Raw(feats.b)
      .Raw(list.b);
  return t.b;
}

// A type 1 lookup with one format 1 (delta) subtable over a coverage of format 1.
std::vector<uint8_t> DeltaLookup(const std::vector<uint16_t>& glyphs, int16_t delta,
                                 uint16_t type = 1) {
  Be b;
  b.U16(type).U16(0).U16(1).U16(8);
  b.U16(1).U16(6).U16(static_cast<uint16_t>(delta));
  b.U16(1).U16(static_cast<uint32_t>(glyphs.size()));
  for (uint16_t g : glyphs) b.U16(g);
  return b.b;
}

// A type 1 lookup with a format 2 subtable over coverage ranges (start, end, index).
std::vector<uint8_t> ListLookup(const std::vector<std::array<uint16_t, 3>>& ranges,
                                const std::vector<uint16_t>& substs) {
  Be b;
  b.U16(1).U16(0).U16(1).U16(8);
  const uint32_t cover = 6 + 2 * static_cast<uint32_t>(substs.size());
  b.U16(2).U16(cover).U16(static_cast<uint32_t>(substs.size()));
  for (uint16_t s : substs) b.U16(s);
  b.U16(2).U16(static_cast<uint32_t>(ranges.size()));
  for (const auto& r : ranges) b.U16(r[0]).U16(r[1]).U16(r[2]);
  return b.b;
}

TEST(Gsub, VerticalForms) {
  // vrt2 (feature 0) is consulted before vert (feature 2); the language system lists both.
  auto t = Gsub({2, 0, 1, 2}, {{"vrt2", {1}}, {"liga", {0}}, {"vert", {0}}},
                {DeltaLookup({10, 1}, -2), ListLookup({{20, 30, 0}, {25, 40, 100}}, {7, 8, 9})});
  std::optional<GsubVertical> v = ParseGSUB(t);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->features.size(), 2u);
  EXPECT_EQ(v->Vertical(1), 65535);  // delta -2 wraps
  EXPECT_EQ(v->Vertical(10), 8);
  EXPECT_EQ(v->Vertical(21), 8);  // the first range decides: index 1
  EXPECT_EQ(v->Vertical(35), 0);  // index 110, past the substitutes
  EXPECT_EQ(v->Vertical(11), 0);
}

TEST(Gsub, DefaultLanguageSystemFallbackAndRefusals) {
  // No language system lists a vertical feature: every vert and vrt2 feature is taken.
  auto t = Gsub({}, {{"vert", {0}}}, {DeltaLookup({5}, 3)});
  ASSERT_TRUE(ParseGSUB(t));
  EXPECT_EQ(ParseGSUB(t)->Vertical(5), 8);
  EXPECT_FALSE(ParseGSUB(Gsub({0}, {{"vert", {0}}}, {DeltaLookup({5}, 3)}, 0x00010001)));
  // An extension lookup is kept but not followed.
  EXPECT_EQ(ParseGSUB(Gsub({0}, {{"vert", {0}}}, {DeltaLookup({5}, 3, 7)}))->Vertical(5), 0);
  // A LookupList offset past the end disables vertical forms.
  t[8] = 0xFF;
  t[9] = 0xF0;
  EXPECT_FALSE(ParseGSUB(t));
  EXPECT_FALSE(ParseGSUB({}));
}

TEST(Gsub, SharedTablesAreReadOnce) {
  // 1,000 scripts share one script table whose 1,000 language systems share one list of 65,535
  // feature indices: read once each, a few hundred thousand reads instead of 65 million.
  Be features;  // at 10: one "vert" feature of lookup 0
  features.U16(1).Tag("vert").U16(8).U16(0).U16(1).U16(0);
  Be lookups;
  lookups.U16(1).U16(4).Raw(DeltaLookup({5}, 3));
  const uint32_t feature_at = 10, lookup_at = feature_at + static_cast<uint32_t>(features.b.size());
  const uint32_t script_list = lookup_at + static_cast<uint32_t>(lookups.b.size());
  Be scripts;
  scripts.U16(1000);
  const uint32_t script = 2 + 6 * 1000;
  for (int i = 0; i < 1000; ++i) scripts.Tag("latn").U16(script);
  scripts.U16(0).U16(1000);
  const uint32_t lang = 4 + 6 * 1000;
  for (int i = 0; i < 1000; ++i) scripts.Tag("dflt").U16(lang);
  scripts.U16(0).U16(0xFFFF).U16(65535);
  for (int i = 0; i < 65535; ++i) scripts.U16(0);
  Be t;
  t.U32(0x00010000)
      .U16(script_list)
      .U16(feature_at)
      .U16(lookup_at)
      .Raw(features.b)
      .Raw(lookups.b)
      .Raw(scripts.b);
  std::optional<GsubVertical> v = ParseGSUB(t.b);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->features.size(), 1u);
  EXPECT_EQ(v->Vertical(5), 8);
}

}  // namespace
}  // namespace tavry::pdfrender::font
