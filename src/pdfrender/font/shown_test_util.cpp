/*
 * Lists the codes a page shows and the glyphs mutool traces for the same page, so that a test can
 * compare the two lists index by index. On our side Walk follows the text operators and calls
 * itself for Form XObjects and Type 3 procedures, with the nested runs appending to the same two
 * lists. On the other side TraceGlyphs parses mutool's output line by line and drops the repeats
 * that come from painting the same text twice. The order of the entries is what makes the lists
 * comparable, so a change to the walk's order shows up as mismatches.
 */
#include "pdfrender/font/shown_test_util.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include "base/utf8.h"
#include "pdfrender/content/content.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::font::testing {
namespace {

// Forms inside forms deeper than this are not walked; it also stops a form that draws itself.
constexpr int kMaxFormDepth = 8;

// One Walk serves one page. It keeps references to the document and the cache, so both must
// outlive it.
class Walk {
 public:
  Walk(const doc::Doc& doc, Cache& cache) : doc_(doc), cache_(cache) {}

  // The font and the q/Q stack are locals, so nested content starts without a font and cannot
  // change its caller's. Text in a form that comes before the form's own Tf is therefore skipped.
  void Run(std::string_view content, const obj::Dict* resources, int depth) {
    depth_ = depth;
    content::Scanner s(content);
    std::vector<std::shared_ptr<const Font>> saved;
    std::shared_ptr<const Font> font;
    for (auto [op, args] = s.Next(); op != content::Op::kEOF; std::tie(op, args) = s.Next()) {
      switch (op) {
        case content::Op::kq:
          saved.push_back(font);
          break;
        case content::Op::kQ:
          // A Q without a matching q leaves the current font as it is.
          if (!saved.empty()) {
            font = saved.back();
            saved.pop_back();
          }
          break;
        case content::Op::kTf:
          // A font that cannot be loaded becomes null here, and the strings after it are skipped
          // until another Tf succeeds.
          if (args.size() == 2) font = FontNamed(resources, *args[0].NameStr());
          break;
        case content::Op::kTj:
        case content::Op::kQuote:
        case content::Op::kDoubleQuote:
        case content::Op::kTJ:
          // Operands that are not strings, such as the spacing numbers of the double-quote
          // operator, are dropped by Show.
          for (const content::Operand& a : args) Show(font, a, resources);
          break;
        case content::Op::kDo:
          if (args.size() == 1 && depth < kMaxFormDepth) Form(resources, *args[0].NameStr(), depth);
          break;
        default:
          break;
      }
    }
  }

  std::vector<Shown> out;
  std::vector<ShownString> strings;

 private:
  std::shared_ptr<const Font> FontNamed(const obj::Dict* resources, std::string_view name) {
    const xref::File& f = doc_.F();
    auto [fonts, ok] = f.Resolve(obj::Get(resources, "Font")).Dict();
    if (!ok) return nullptr;
    auto font = cache_.Get(f, fonts->Get(name));
    return font.ok() ? *font : nullptr;
  }

  void Show(const std::shared_ptr<const Font>& font, const content::Operand& a,
            const obj::Dict* resources) {
    if (font == nullptr || (a.kind != content::Kind::kString && a.kind != content::Kind::kHex)) {
      return;
    }
    // The string is recorded before its codes are walked, so in strings it precedes any string its
    // Type 3 procedures show. In out the order is the reverse: a procedure's codes come before the
    // glyph's own.
    strings.push_back({font, {}});
    a.Str(strings.back().bytes);
    // A copy is needed because Procedure can append to strings through a nested Run. That may
    // reallocate the vector and would leave a view into its last element dangling.
    const std::string bytes = strings.back().bytes;
    std::string_view rest = bytes;
    while (!rest.empty()) {
      auto [code, n] = font->Next(rest);
      // A code of no length would keep this loop from ending, so the rest of the string is given
      // up.
      if (n <= 0) break;
      if (font->Type3()) Procedure(font, code, resources);
      out.push_back({font, code});
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }

  // Text inside a Type 3 glyph's procedure is shown before the glyph itself, as MuPDF traces
  // it. Like MuPDF, a Type 3 procedure is not run from within another: a glyph shown by one
  // stands alone.
  void Procedure(const std::shared_ptr<const Font>& font, uint32_t code,
                 const obj::Dict* resources) {
    std::shared_ptr<const Type3Glyph> g = font->Type3GlyphOf(code);
    // The flag stays set through forms the procedure draws, so a Type 3 glyph shown inside such a
    // form is not run either.
    if (running_ || g == nullptr || depth_ >= kMaxFormDepth) return;
    const int depth = depth_;
    std::shared_ptr<obj::Dict> own = font->Type3Resources();
    running_ = true;
    // A font without resources of its own borrows those of the content that shows the glyph.
    Run(g->data, own ? own.get() : resources, depth + 1);
    running_ = false;
    // Run overwrote depth_. Without this, glyphs of one string would seem to nest ever deeper:
    // from depth 0 the ninth would find depth_ at 8 and its procedure would be skipped.
    depth_ = depth;
  }

  void Form(const obj::Dict* resources, std::string_view name, int depth) {
    const xref::File& f = doc_.F();
    auto [xobjects, ok] = f.Resolve(obj::Get(resources, "XObject")).Dict();
    if (!ok) return;
    obj::Object x = f.Resolve(xobjects->Get(name));
    auto [stream, is_stream] = x.Stream();
    if (!is_stream) return;
    auto [subtype, named] = f.Resolve(obj::Get(stream->dict.get(), "Subtype")).Name();
    // Image XObjects are drawn by Do too, but hold no text operators to walk.
    if (!named || subtype != "Form") return;
    auto [own, has_own] = f.Resolve(obj::Get(stream->dict.get(), "Resources")).Dict();
    Run(f.Decode(*stream).bytes, has_own ? own : resources, depth + 1);
    depth_ = depth;
  }

  const doc::Doc& doc_;
  Cache& cache_;
  // Depth of the content being walked, for Procedure, which is reached through Show and gets no
  // depth argument. Whoever calls Run for nested content must put it back.
  int depth_ = 0;
  bool running_ = false;  // a Type 3 procedure is being walked
};

// mutool's attribute text with its XML escapes undone.
std::string Unescape(const std::string& s) {
  // Group 2 matches only for a hexadecimal reference: "&#x41;" gives "41" and so "A". Anything
  // else that looks like an entity is copied unchanged.
  static const std::regex entity(R"re(&(amp|lt|gt|quot|apos|#x([0-9A-Fa-f]{1,6}));)re");
  std::string out;
  auto last = s.cbegin();
  for (std::sregex_iterator it(s.begin(), s.end(), entity), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    last = (*it)[0].second;
    const std::string name = (*it)[1];
    if ((*it)[2].matched) {
      base::AppendRune(out, static_cast<char32_t>(std::stoul((*it)[2], nullptr, 16)));
    } else {
      out += name == "amp"    ? "&"
             : name == "lt"   ? "<"
             : name == "gt"   ? ">"
             : name == "quot" ? "\""
                              : "'";
    }
  }
  out.append(last, s.cend());
  return out;
}

}  // namespace

std::vector<Shown> ShownCodes(const doc::Doc& doc, const doc::Page& page, Cache& cache) {
  Walk walk(doc, cache);
  walk.Run(doc.Content(page), page.resources.get(), 0);
  return std::move(walk.out);
}

std::vector<ShownString> ShownStrings(const doc::Doc& doc, const doc::Page& page, Cache& cache) {
  Walk walk(doc, cache);
  walk.Run(doc.Content(page), page.resources.get(), 0);
  return std::move(walk.strings);
}

std::optional<std::vector<TraceGlyph>> TraceGlyphs(const std::filesystem::path& path, int page) {
  namespace pt = tavry::pdfrender::testing;
  // A run cut off by the timeout exits with a nonzero status and so counts as a failure below.
  pt::CommandResult r = pt::RunCommand("timeout 20 mutool trace " + pt::ShellQuote(path.string()) +
                                       " " + std::to_string(page) + " 2>/dev/null");
  if (r.status != 0) return std::nullopt;
  // The attributes must appear in exactly this order; a line that does not match is passed over
  // without an error.
  static const std::regex span(R"re(<span font="([^"]*)")re"),
      glyph(R"re(<g unicode="([^"]*)" glyph="([^"]*)" x="[^"]*" y="[^"]*" adv="([^"]*)")re");
  static const std::regex element(R"re(^\s*<(fill|stroke|clip|clip_stroke|ignore)_text[ >])re");
  // Text filled and stroked is traced once per painting; the copy is the same show.
  std::vector<TraceGlyph> out;
  std::string font, kind, last_kind;
  // Both index into out: block is where the current text element's glyphs start, last_block where
  // those of the last kept element start.
  size_t block = 0, last_block = 0;
  // Drops the element just read if it repeats the one before under another kind. With a fill at 0
  // to 3 and an equal stroke at 3 to 6, out shrinks to 3 and last_block stays 0, so a clip of the
  // same text is also compared with the fill. Two equal fills in a row are both kept, as they are
  // separate shows.
  auto close_block = [&] {
    const size_t n = out.size() - block, last_n = block - last_block;
    if (n > 0 && n == last_n && kind != last_kind &&
        std::equal(out.begin() + static_cast<ptrdiff_t>(block), out.end(),
                   out.begin() + static_cast<ptrdiff_t>(last_block),
                   [](const TraceGlyph& a, const TraceGlyph& b) {
                     return a.font == b.font && a.glyph == b.glyph && a.adv == b.adv;
                   })) {
      out.resize(block);
      return;
    }
    last_block = block;
    last_kind = kind;
  };
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, element)) {
      // The previous element must be closed before block and kind move on, since its end is known
      // only when the next one opens.
      close_block();
      block = out.size();
      kind = m[1];
    } else if (std::regex_search(line, m, span)) {
      font = m[1];
    } else if (std::regex_search(line, m, glyph)) {
      out.push_back({font, Unescape(m[1]), m[2], std::stod(m[3])});
    }
  }
  // No further element opens after the last one, so it is closed here.
  close_block();
  return out;
}

// A high surrogate is held until the next unit: 0xD801 then 0xDC00 gives 0x10000 + 0x400 + 0 =
// U+10400. A surrogate without its partner adds nothing to the output.
std::string Utf8(const std::u32string& text) {
  std::string out;
  char32_t high = 0;
  for (char32_t c : text) {
    if (c >= 0xD800 && c < 0xDC00) {
      high = c;
      continue;
    }
    if (c >= 0xDC00 && c < 0xE000) {
      if (high != 0) base::AppendRune(out, 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
      high = 0;
      continue;
    }
    high = 0;
    base::AppendRune(out, c);
  }
  return out;
}

}  // namespace tavry::pdfrender::font::testing
