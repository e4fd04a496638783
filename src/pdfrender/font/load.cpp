/*
 * Turns a PDF font dictionary into a shared const Font and caches the result. A cache request
 * first looks for a stored font, then resolves the dictionary and hands it to the guarded loader,
 * which picks a loader by /Subtype and runs the steps common to all kinds. Loading happens outside
 * the cache's mutex, so two threads may load the same font at once; the first to store it wins,
 * and both get that one.
 */
#include <fmt/format.h>

#include "base/mutex.h"
#include "pdfrender/font/font.h"
#include "pdfrender/font/guard.h"
#include "pdfrender/font/loaders.h"

namespace tavry::pdfrender::font {

namespace {

base::Result<std::shared_ptr<const Font>> Load(const xref::File& file, const obj::Dict& dict,
                                               const SysFonts& sys) {
  std::string subtype(file.Resolve(dict.Get("Subtype")).Name().first);
  auto font = std::make_shared<Font>();
  font->name = std::string(file.Resolve(dict.Get("BaseFont")).Name().first);
  if (subtype == "Type0") {
    font->composite = true;
    LoadComposite(*font, file, dict, sys);
  } else if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType") {
    LoadSimple(*font, file, dict);
  } else if (subtype == "Type3") {
    LoadType3(*font, file, dict);
  } else {
    return base::Error::WrapText(fmt::format("{}: /{}", ErrUnsupportedFont.Text(), subtype),
                                 ErrUnsupportedFont);
  }
  // FinishSubstitute reads the Unicode text and the widths that LoadTextInfo fills in, so it has
  // to come second.
  LoadTextInfo(*font, file, dict);
  if (font->subst_result) FinishSubstitute(*font);
  return std::shared_ptr<const Font>(std::move(font));
}

}  // namespace

int64_t IntOf(const xref::File& file, const obj::Object& o) { return file.Resolve(o).Int().first; }

double NumberOf(const xref::File& file, const obj::Object& o) {
  return file.Resolve(o).Number().first;
}

Descriptor FindDescriptor(const xref::File& file, const obj::Dict& font) {
  Descriptor out;
  obj::Object d = file.Resolve(font.Get("FontDescriptor"));
  out.dict = d.Dict().first;
  if (out.dict == nullptr) return out;
  // The first key that holds a stream wins, in this order. A descriptor without one still returns
  // its dictionary.
  for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
    obj::Object s = file.Resolve(out.dict->Get(key));
    if (s.kind() == obj::Kind::kStream) {
      out.key = key;
      out.stream = s.SharedStream();
      return out;
    }
  }
  return out;
}

base::Result<std::shared_ptr<const Font>> LoadGuarded(const xref::File& file, const obj::Dict& dict,
                                                      const SysFonts& sys) {
  // A Fault thrown by a checked accessor anywhere below Load becomes an error result here.
  return Recover<std::shared_ptr<const Font>>("font", [&] { return Load(file, dict, sys); });
}

base::Result<std::shared_ptr<const Font>> Cache::Get(const xref::File& file,
                                                     const obj::Object& value) {
  auto [ref, is_ref] = value.Ref();
  if (is_ref) {
    base::MutexLock lock(mu_);
    if (auto it = m_.find(ref); it != m_.end()) return it->second;
  }
  obj::Object resolved = file.Resolve(value);
  std::shared_ptr<obj::Dict> dict = resolved.SharedDict();
  if (dict == nullptr && resolved.kind() == obj::Kind::kStream) {
    dict = resolved.SharedStream()->dict;
  }
  if (dict == nullptr) return base::Error::New("font: resource is not a dictionary");
  if (!is_ref) {
    // A direct dictionary would otherwise be loaded again on every request of every page.
    base::MutexLock lock(mu_);
    if (auto it = direct_.find(dict.get()); it != direct_.end()) return it->second.font;
  }
  base::Result<std::shared_ptr<const Font>> loaded = LoadGuarded(file, *dict, sys);
  // A failure is not stored, so the next request for the font loads it again.
  if (!loaded.ok()) return loaded;
  base::MutexLock lock(mu_);
  if (is_ref) return m_.try_emplace(ref, *loaded).first->second;
  // The key is an address, so the entry holds the dictionary as well: if it were freed, a new
  // dictionary at that address would find the wrong font.
  return direct_.try_emplace(dict.get(), Direct{dict, *loaded}).first->second.font;
}

base::Result<std::shared_ptr<const Font>> Cache::Stock(const xref::File& file) {
  {
    base::MutexLock lock(mu_);
    if (stock_) return stock_;
  }
  obj::Dict dict(3);
  dict.Set("Type", obj::Object::Name("Font"));
  dict.Set("Subtype", obj::Object::Name("Type1"));
  dict.Set("BaseFont", obj::Object::Name("Helvetica"));
  base::Result<std::shared_ptr<const Font>> loaded = LoadGuarded(file, dict);
  if (!loaded.ok()) return loaded;
  base::MutexLock lock(mu_);
  // Another thread may have stored its font during the load; keeping the first gives both callers
  // the same one.
  if (!stock_) stock_ = *loaded;
  return stock_;
}

}  // namespace tavry::pdfrender::font
