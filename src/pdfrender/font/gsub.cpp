/*
 * Parses an OpenType GSUB table down to what vertical writing needs: the "vert" and "vrt2"
 * features and their single substitutions. Parser first marks the features that language systems
 * refer to, then picks the vertical ones and reads the lookup list, with all reads going through
 * one Reader that holds the error state and the read budget. A bad read anywhere discards the
 * whole result. GsubVertical::Vertical later walks the features, lookups and subtables, using
 * GsubSingle::Coverage to find a glyph. The parsed values are copied, so the input bytes need to
 * live only during ParseGSUB.
 */
#include "pdfrender/font/gsub.h"

#include <absl/container/flat_hash_map.h>

#include <bitset>

namespace tavry::pdfrender::font {

namespace {

// Reads of a whole parse: far above what a real face needs, and what keeps tables whose records
// all point at one huge array from costing billions of steps.
constexpr int64_t kMaxReads = int64_t{1} << 24;

// Big-endian reads that mark the table bad at the first one outside it; afterwards every read
// gives 0, so loops end at their next test.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  bool bad() const { return bad_; }

  uint32_t U16(uint64_t at) {
    // The budget is charged per 16-bit read, so a U32 costs two. Running out of it counts as a bad
    // table, just like a read past the end.
    if (bad_ || at + 2 > data_.size() || --budget_ < 0) return Fail();
    return static_cast<uint32_t>(data_[at] << 8 | data_[at + 1]);
  }
  uint32_t U32(uint64_t at) {
    uint32_t hi = U16(at);
    return hi << 16 | U16(at + 2);
  }

 private:
  uint32_t Fail() {
    bad_ = true;
    return 0;
  }
  std::span<const uint8_t> data_;
  bool bad_ = false;
  int64_t budget_ = kMaxReads;
};

class Parser {
 public:
  explicit Parser(std::span<const uint8_t> data) : r_(data) {}

  std::optional<GsubVertical> Parse() {
    // Empty or short data also ends here, since a failed read gives 0.
    if (r_.U32(0) != 0x00010000) return std::nullopt;
    const uint64_t scripts = r_.U16(4), feature_list = r_.U16(6), lookup_list = r_.U16(8);
    CollectLanguageFeatures(scripts);
    GsubVertical out;
    const uint32_t feature_count = r_.U16(feature_list);
    std::vector<bool> vertical(feature_count);
    std::vector<std::vector<uint16_t>> lookups_of(feature_count);
    for (uint32_t i = 0; i < feature_count && !r_.bad(); ++i) {
      // A feature record is a 4-byte tag and a 2-byte offset counted from the start of the feature
      // list, so record 2 begins at feature_list + 2 + 12.
      const uint64_t rec = feature_list + 2 + 6 * uint64_t{i};
      const uint32_t tag = r_.U32(rec);
      vertical[i] = tag == 0x76657274 || tag == 0x76727432;  // "vert", "vrt2"
      const uint64_t feature = feature_list + r_.U16(rec + 4);
      const uint32_t n = r_.U16(feature + 2);
      for (uint32_t k = 0; k < n && !r_.bad(); ++k) {
        lookups_of[i].push_back(static_cast<uint16_t>(r_.U16(feature + 4 + 2 * uint64_t{k})));
      }
    }
    // Vertical features that a language system refers to take precedence. If there are none, all
    // vertical features are used, so a face whose scripts don't mention them still gets its
    // vertical forms.
    bool any = false;
    for (uint32_t i = 0; i < feature_count; ++i) any = any || (chosen_[i] && vertical[i]);
    for (uint32_t i = 0; i < feature_count; ++i) {
      if (vertical[i] && (!any || chosen_[i])) out.features.push_back(lookups_of[i]);
    }
    const uint32_t lookup_count = r_.U16(lookup_list);
    for (uint32_t i = 0; i < lookup_count && !r_.bad(); ++i) {
      // Every lookup is pushed, even one of an unused type, because features refer to lookups by
      // their position in this list.
      out.lookups.push_back(ReadLookup(lookup_list + r_.U16(lookup_list + 2 + 2 * uint64_t{i})));
    }
    if (r_.bad()) return std::nullopt;
    return out;
  }

 private:
  // The feature indices of every language system of every script, each table read once.
  void CollectLanguageFeatures(uint64_t scripts) {
    absl::flat_hash_map<uint64_t, bool> seen_script, seen_lang;
    const uint32_t count = r_.U16(scripts);
    for (uint32_t s = 0; s < count && !r_.bad(); ++s) {
      const uint64_t script = scripts + r_.U16(scripts + 2 + 6 * uint64_t{s} + 4);
      // Several records may point at one table; skipping repeats saves the read budget.
      if (!seen_script.emplace(script, true).second) continue;
      const uint32_t langs = r_.U16(script + 2);
      for (uint32_t l = 0; l < langs && !r_.bad(); ++l) {
        const uint64_t lang = script + r_.U16(script + 4 + 6 * uint64_t{l} + 4);
        if (!seen_lang.emplace(lang, true).second) continue;
        const uint32_t n = r_.U16(lang + 4);
        for (uint32_t k = 0; k < n && !r_.bad(); ++k)
          chosen_[r_.U16(lang + 6 + 2 * uint64_t{k})] = true;
      }
    }
  }

  // Results are kept by table offset, so lookup records that share an offset share one object. An
  // entry made from a failed read does no harm, as Parse then returns nothing.
  std::shared_ptr<const GsubLookup> ReadLookup(uint64_t at) {
    if (auto it = lookups_.find(at); it != lookups_.end()) return it->second;
    auto made = std::make_shared<GsubLookup>();
    GsubLookup& out = *made;
    out.single = r_.U16(at) == 1;
    const uint32_t n = r_.U16(at + 4);
    for (uint32_t k = 0; k < n && !r_.bad(); ++k) {
      const uint64_t sub = at + r_.U16(at + 6 + 2 * uint64_t{k});
      // Extension lookups (type 7) and the other types are kept without their subtables.
      if (out.single) out.subs.push_back(ReadSingle(sub));
    }
    lookups_.emplace(at, made);
    return made;
  }

  std::shared_ptr<const GsubSingle> ReadSingle(uint64_t at) {
    if (auto it = singles_.find(at); it != singles_.end()) return it->second;
    auto s = std::make_shared<GsubSingle>();
    const uint32_t format = r_.U16(at);
    // Any other format leaves valid unset; the subtable is still stored, and Vertical passes over
    // it.
    if (format == 1 || format == 2) {
      s->valid = true;
      const uint64_t cover = at + r_.U16(at + 2);
      const uint32_t cover_format = r_.U16(cover);
      s->cover_ok = cover_format == 1 || cover_format == 2;
      s->format2 = cover_format == 2;
      const uint32_t n = s->cover_ok ? r_.U16(cover + 2) : 0;
      for (uint32_t k = 0; k < n && !r_.bad(); ++k) {
        if (s->format2) {
          const uint64_t rec = cover + 4 + 6 * uint64_t{k};
          s->ranges.push_back({static_cast<uint16_t>(r_.U16(rec)),
                               static_cast<uint16_t>(r_.U16(rec + 2)),
                               static_cast<uint16_t>(r_.U16(rec + 4))});
        } else {
          s->glyphs.push_back(static_cast<uint16_t>(r_.U16(cover + 4 + 2 * uint64_t{k})));
        }
      }
      s->is_delta = format == 1;
      if (s->is_delta) {
        // The cast restores the sign: 0xFFFF becomes -1.
        s->delta = static_cast<int16_t>(r_.U16(at + 4));
      } else {
        const uint32_t m = r_.U16(at + 4);
        for (uint32_t k = 0; k < m && !r_.bad(); ++k) {
          s->substs.push_back(static_cast<uint16_t>(r_.U16(at + 6 + 2 * uint64_t{k})));
        }
      }
    }
    singles_.emplace(at, s);
    return s;
  }

  Reader r_;
  // One bit for each possible 16-bit feature index, so an index read from the table can't fall
  // outside it, even when it exceeds the feature count.
  std::bitset<65536> chosen_;
  absl::flat_hash_map<uint64_t, std::shared_ptr<const GsubLookup>> lookups_;
  absl::flat_hash_map<uint64_t, std::shared_ptr<const GsubSingle>> singles_;
};

}  // namespace

// Returns the glyph's coverage index, or -1 if it is not covered. For a range from 10 to 20 with
// index 5, glyph 12 gives 5 + 12 - 10 = 7. The search is linear and takes the first match, so it
// does not need sorted entries.
int64_t GsubSingle::Coverage(uint16_t glyph) const {
  if (!cover_ok) return -1;
  if (format2) {
    for (const auto& [start, end, index] : ranges) {
      if (start <= glyph && glyph <= end) return int64_t{index} + glyph - start;
    }
    return -1;
  }
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == glyph) return static_cast<int64_t>(i);
  }
  return -1;
}

// The first subtable that yields a replacement wins, and its result is not fed into later lookups.
// A return of 0 means that no replacement was found.
uint16_t GsubVertical::Vertical(uint16_t glyph) const {
  for (const std::vector<uint16_t>& feature : features) {
    for (uint16_t index : feature) {
      // The index comes straight from the font and may exceed the lookup list, so it is checked
      // before use.
      if (index >= lookups.size() || !lookups[index]->single) continue;
      for (const auto& sub : lookups[index]->subs) {
        if (!sub->valid) continue;
        int64_t i = sub->Coverage(glyph);
        // The sum wraps modulo 65536: glyph 3 with delta -5 gives 65534.
        if (sub->is_delta && i >= 0) return static_cast<uint16_t>(glyph + sub->delta);
        // A coverage index past the end of substs is not an error; the search goes on with the
        // next subtable.
        if (!sub->is_delta && i >= 0 && i < static_cast<int64_t>(sub->substs.size())) {
          return sub->substs[static_cast<size_t>(i)];
        }
      }
    }
  }
  return 0;
}

std::optional<GsubVertical> ParseGSUB(std::span<const uint8_t> data) {
  return Parser(data).Parse();
}

}  // namespace tavry::pdfrender::font
