// The chain of cross-reference sections: classic tables and cross-reference streams, newest
// first through /Prev, with the /XRefStm streams of hybrid files.
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/quote.h"
#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/parser.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_internal.h"

namespace tavry::pdfrender::xref {
namespace {

using obj::Object;
using Tok = lex::Kind;

// Bytes at the end of the file that are searched for "startxref"; a keyword lying wholly before
// them is not found.
constexpr int64_t kStartxrefWindow = 4096;
constexpr size_t kMaxSections = 1024;

// Section errors are built without a position of the chain; LoadChain adds the section's offset
// when it turns one into a diagnostic.
base::Error Err(std::string text) { return base::Error::New(std::move(text)); }

// A number read as a direct value: anything but an integer (or a real in range) reads as 0.
int64_t Num(const Object& o) { return o.Int().first; }

// The same for /Prev and /XRefStm, where anything but a number counts as missing.
std::optional<int64_t> DirectNum(const Object* o) {
  if (o == nullptr) return std::nullopt;
  auto [v, ok] = o->Int();
  return ok ? std::optional(v) : std::nullopt;
}

// The count is compared with a difference, not added to `first`, so huge values cannot overflow.
// The check on `first` comes before it and keeps the difference from going negative. With a bound
// of 8388608, a range starting at 8388600 may hold up to 8 entries.
bool InRange(int64_t first, int64_t count) {
  return first >= 0 && count >= 0 && first <= kMaxEntries && count <= kMaxEntries - first;
}

// Reads a big-endian field: the bytes 0x01 0x2C with width 2 give 1 * 256 + 44 = 300. The cast to
// uint8_t keeps bytes of 0x80 and above from being sign-extended over the higher bits. The caller
// must have checked that the row lies inside the data and that the width is at most 8.
uint64_t Field(std::string_view row, size_t at, int width, uint64_t fallback) {
  if (width == 0) return fallback;
  uint64_t v = 0;
  for (int i = 0; i < width; i++) v = v << 8 | static_cast<uint8_t>(row[at + i]);
  return v;
}

// The value of a run of decimal digits; false when a byte is no digit.
bool ParseDigits(std::string_view d, int64_t& v) {
  v = 0;
  for (char c : d) {
    // The subtraction is unsigned, so a byte below '0' wraps to a large value and one comparison
    // rejects both sides.
    const unsigned digit = static_cast<unsigned>(static_cast<uint8_t>(c)) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  return true;
}

// The entry as nearly every writer lays it out, "oooooooooo ggggg n" after white space, read
// without the tokenizer; the values are those the three tokens would give. False for any other
// layout, which is then read token by token.
bool StandardEntry(std::string_view d, int64_t& pos, int64_t& off, int64_t& gen, char& type) {
  // `pos` is written on success alone, so after a false return the caller can read the same entry
  // again from its start. `off` and `gen` may have been overwritten by then.
  auto q = static_cast<size_t>(pos);
  while (q < d.size() && lex::IsSpace(d[q])) q++;
  // 18 is the length of the layout: 10 digits, a space, 5 digits, a space and the type letter.
  if (d.size() - q < 18) return false;
  std::string_view e = d.substr(q, 18);
  if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f')) return false;
  // A regular character right after the letter would make it part of a longer token, such as "nx",
  // which the tokenizer must judge.
  if (q + 18 < d.size() && lex::IsRegular(d[q + 18])) return false;
  if (!ParseDigits(e.substr(0, 10), off) || !ParseDigits(e.substr(11, 5), gen)) return false;
  type = e[17];
  pos = static_cast<int64_t>(q + 18);
  return true;
}

}  // namespace

// The last "startxref" in the window wins, since an updated file has one for each update. The
// number after it counts from the start of the file, not of the window, hence the check against
// the full size.
base::Result<int64_t> File::StartXref() const {
  const auto size = static_cast<int64_t>(data_.size());
  const int64_t from = std::max<int64_t>(0, size - kStartxrefWindow);
  std::string_view window = data_.substr(from);
  size_t at = window.rfind("startxref");
  if (at == window.npos) return Err("no startxref");
  lex::Scanner scanner(window);
  scanner.SetPos(static_cast<int64_t>(at + 9));
  lex::Token t = scanner.Next();
  if (t.kind != Tok::kInteger) return Err("startxref without an offset");
  const int64_t off = lex::ParseInt(t.raw);
  if (off < 0 || off >= size) return Err(fmt::format("startxref offset {} out of range", off));
  return off;
}

// Sections are loaded newest first because the entry table keeps the first definition of a number.
// An error is returned when the newest section cannot be read or the chain is too long; a later
// section that fails ends the walk with a diagnostic, and what was loaded before it stays.
base::Result<void> File::LoadChain() {
  TAVRY_ASSIGN_OR_RETURN(int64_t off, StartXref());
  absl::flat_hash_set<int64_t> visited;
  // A negative /Prev ends the chain quietly, like a missing one.
  while (off >= 0) {
    if (visited.contains(off)) {
      Diag(fmt::format("xref: /Prev chain loops at offset {}", off));
      break;
    }
    // Tested before the insertion, so 1025 offsets are accepted and the next one fails. Offsets of
    // /XRefStm streams count too.
    if (visited.size() > kMaxSections) return Err("xref: /Prev chain too long");
    visited.insert(off);
    base::Result<std::shared_ptr<obj::Dict>> section = LoadSection(off);
    if (!section.ok()) {
      // One visited offset means that this is the newest section, with nothing loaded before it to
      // fall back on.
      if (visited.size() == 1) return section.error();
      Diag(fmt::format("xref: section at {}: {}", off, section.error().Text()));
      break;
    }
    const obj::Dict& dict = **section;
    // The stream goes in after its own table and before /Prev, so it fills numbers the table left
    // out, cannot change those it listed, and still beats older sections. Its dictionary is not
    // merged into the trailer, and its failure does not stop the chain.
    if (std::optional<int64_t> stm = DirectNum(dict.Find("XRefStm"))) {
      const int64_t at = *stm;
      if (!visited.contains(at)) {
        visited.insert(at);
        if (auto r = LoadSection(at); !r.ok()) {
          Diag(fmt::format("xref: XRefStm at {}: {}", at, r.error().Text()));
        }
      }
    }
    MergeTrailer(dict);
    std::optional<int64_t> prev = DirectNum(dict.Find("Prev"));
    if (!prev) break;
    off = *prev;
  }
  return base::Ok();
}

// One token decides the kind of section. Without the keyword "xref" the offset is parsed again
// from its start as an indirect object, so an offset pointing at something else reports the
// parser's error.
base::Result<std::shared_ptr<obj::Dict>> File::LoadSection(int64_t off) {
  if (off < 0 || off >= static_cast<int64_t>(data_.size())) {
    return Err(fmt::format("offset {} out of range", off));
  }
  lex::Scanner scanner(data_);
  scanner.SetPos(off);
  lex::Token t = scanner.Next();
  if (t.kind == Tok::kKeyword && t.raw == "xref") return LoadTable(scanner.Pos());
  return LoadStream(off);
}

// Reads subsections until the keyword "trailer" and returns the dictionary after it. Entries set
// before an error are not taken back.
base::Result<std::shared_ptr<obj::Dict>> File::LoadTable(int64_t pos) {
  lex::Scanner s(data_);
  s.SetPos(pos);
  for (;;) {
    lex::Token t = s.Next();
    if (t.kind == Tok::kKeyword && t.raw == "trailer") {
      obj::Parser parser(data_, s.Pos());
      TAVRY_ASSIGN_OR_RETURN(Object trailer, parser.ParseObject());
      if (!trailer.Dict().second) return Err("trailer is not a dictionary");
      return trailer.SharedDict();
    }
    if (t.kind != Tok::kInteger) return Err("malformed xref table");
    lex::Token c = s.Next();
    if (c.kind != Tok::kInteger) return Err("malformed xref subsection header");
    const int64_t first = lex::ParseInt(t.raw), count = lex::ParseInt(c.raw);
    // This must come before the casts to uint32_t below, which would otherwise cut large or
    // negative numbers to different valid ones.
    if (!InRange(first, count)) return Err("xref subsection out of range");
    // Room for as many entries as the bytes left could hold, not as many as the count claims.
    entries_.Reserve(static_cast<uint32_t>(first),
                     static_cast<uint32_t>(std::min<int64_t>(
                         count, (static_cast<int64_t>(data_.size()) - s.Pos()) / 18)));
    for (int64_t i = 0; i < count; i++) {
      int64_t at = s.Pos(), off = 0, gen = 0;
      char type = 0;
      // The fast reader works on a copy of the position, so the scanner has not moved when its
      // tokens are needed instead.
      if (StandardEntry(data_, at, off, gen, type)) {
        s.SetPos(at);
      } else {
        lex::Token o = s.Next(), g = s.Next(), k = s.Next();
        // A count larger than the entries present fails here, once "trailer" or its dictionary is
        // read in place of an offset.
        if (o.kind != Tok::kInteger || g.kind != Tok::kInteger || k.kind != Tok::kKeyword ||
            k.raw.size() != 1) {
          return Err(fmt::format("malformed xref entry {}", first + i));
        }
        off = lex::ParseInt(o.raw);
        gen = lex::ParseInt(g.raw);
        type = k.raw[0];
      }
      const auto num = static_cast<uint32_t>(first + i);
      // A free entry is stored, not skipped: it defines the number, so an older section cannot
      // bring the object back.
      if (type == 'f' || (type == 'n' && off == 0)) {
        entries_.Set(num, Entry{});
      } else if (type == 'n') {
        entries_.Set(
            num, Entry{.kind = EntryKind::kInUse, .gen = static_cast<uint16_t>(gen), .off = off});
      } else {
        return Err(fmt::format("xref entry {} has type {}", first + i,
                               base::Quote(std::string_view(&type, 1))));
      }
    }
  }
}

// Takes the row layout from /W and the numbers from /Index, decodes the data, then cuts it into
// rows. A `/W [1 2 1]` makes rows of 4 bytes: type, a two-byte second field and a one-byte third.
// Data that ends early is no error; the rows read so far count.
base::Result<std::shared_ptr<obj::Dict>> File::LoadStream(int64_t off) {
  obj::Parser parser(data_, off);
  TAVRY_ASSIGN_OR_RETURN(obj::Indirect ind, parser.ParseIndirect());
  auto [stream, is_stream] = ind.object.Stream();
  if (!is_stream) return Err("xref offset points at neither a table nor a stream");
  const obj::Dict* dict = stream->dict.get();
  if (!internal::IsXRefDict(dict)) return Err("xref stream lacks /Type /XRef");
  stream->length = StreamLength(*stream, internal::kMaxRefDepth);

  auto [w, has_w] = dict->Get("W").Array();
  if (!has_w || w.size() < 3) return Err("xref stream without /W");
  int widths[3];
  for (int i = 0; i < 3; i++) {
    const int64_t v = Num(w[i]);
    // Eight bytes are what the uint64_t built by Field can hold.
    if (v < 0 || v > 8) return Err("xref stream /W out of range");
    widths[i] = static_cast<int>(v);
  }
  const size_t row = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
  // With rows of no bytes, the test for exhausted data below could never stop the loop.
  if (row == 0) return Err("xref stream with zero-width rows");

  std::vector<int64_t> ranges;
  // Numbers come in pairs of first and count; a last one without a partner is ignored. Without
  // /Index the range starts at 0 and is /Size long, so a missing /Size gives no rows.
  if (auto [index, is_array] = dict->Get("Index").Array(); is_array) {
    for (const Object& o : index) ranges.push_back(Num(o));
  } else {
    ranges = {0, Num(dict->Get("Size"))};
  }
  // Decode only the rows the ranges ask for, up to the first range out of bounds, so that a
  // compressed bomb behind a small table costs no more than the table.
  int64_t rows = 0;
  // For `/Index [0 3 10 2]` this adds 3 and 2 to get 5 rows. A range out of bounds merely ends the
  // sum here; the loop that stores the rows reports it.
  for (size_t i = 0; i + 1 < ranges.size() && InRange(ranges[i], ranges[i + 1]); i += 2) {
    rows += ranges[i + 1];
  }
  std::string bytes;
  if (rows > 0) {
    std::vector<filter::Step> chain = filter::Chain(dict);
    // Room for a PNG predictor's tag byte on every row, and for odd /Columns, before the rows
    // are cut to size.
    const int64_t want =
        std::min<int64_t>(2 * rows * static_cast<int64_t>(row + 1) + 4096, opt_.max_stream);
    // For 5 rows of 4 bytes the limit is 2 * 5 * 5 + 4096 = 4146 bytes, unless the per-stream cap
    // is lower.
    filter::Decoded d = DecodeCapped(std::string(Raw(*stream)), chain, want);
    // Bytes decoded before an error are still used, as their rows may be enough. An unknown filter
    // is refused even with bytes present, since they cannot be taken for finished rows.
    if (d.error && (d.bytes.empty() || base::Is(*d.error, filter::ErrUnknownFilter))) {
      return *d.error;
    }
    bytes = std::move(d.bytes);
  }

  size_t at = 0;
  for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
    const int64_t first = ranges[i], count = ranges[i + 1];
    if (!InRange(first, count)) return Err("xref stream /Index out of range");
    for (int64_t r = 0; r < count; r++, at += row) {
      // `at` grows by a row only after this test has passed, so it never exceeds the size and the
      // subtraction cannot wrap.
      if (bytes.size() - at < row) return stream->dict;
      const auto num = static_cast<uint32_t>(first + r);
      // A type field of width 0 means type 1, in use; the other two fields default to 0. Types
      // above 2 match no branch below, which leaves the number open for an older section.
      const uint64_t type = Field(bytes, at, widths[0], 1);
      const uint64_t f2 = Field(bytes, at + widths[0], widths[1], 0);
      const uint64_t f3 = Field(bytes, at + widths[0] + widths[1], widths[2], 0);
      if (type == 0) {
        entries_.Set(num, Entry{});
      } else if (type == 1) {
        entries_.Set(num, Entry{.kind = EntryKind::kInUse,
                                .gen = static_cast<uint16_t>(f3),
                                .off = static_cast<int64_t>(f2)});
      } else if (type == 2) {
        entries_.Set(num, Entry{.kind = EntryKind::kCompressed,
                                .stm = static_cast<uint32_t>(f2),
                                .idx = static_cast<uint32_t>(f3)});
      }
    }
  }
  return stream->dict;
}

// Called from the newest section to the oldest, so a key already present is the newer one and is
// kept. The first dictionary is copied, because keys are added to it later and the section's own
// must not change.
void File::MergeTrailer(const obj::Dict& d) {
  if (!trailer_) {
    trailer_ = std::make_shared<obj::Dict>(d);
    return;
  }
  for (size_t i = 0; i < d.Len(); i++) {
    auto [key, value] = d.At(i);
    // These two keys describe the place of one section in the chain; taken from an older section
    // they would be wrong for the merged trailer.
    if (key == "Prev" || key == "XRefStm" || trailer_->Has(key)) continue;
    trailer_->Set(key, value);
  }
}

}  // namespace tavry::pdfrender::xref
