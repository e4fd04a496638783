/*
 * Opens a PDF from bytes in memory and then loads its objects on demand. Opening follows the
 * cross-reference chain, sets up decryption and tests the catalog, with a rebuild from a scan as
 * the way out when the chain or the catalog fails. Afterwards Resolve and GetAt fetch objects
 * through sharded caches; on a miss Load tries the entry and then the repair scan, and ParseAt
 * parses, decrypts and measures what it finds. Stream bytes pass from Raw through EncodedWith to
 * DecodeCapped, which charges them to one budget for the whole file. Const methods change the
 * caches, diagnostics and budget, under locks or atomically.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/mutex.h"
#include "pdfrender/pdf/lex/lex.h"
#include "pdfrender/pdf/obj/parser.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/pdf/xref/xref_internal.h"

namespace tavry::pdfrender::xref {

using obj::Object;

// The budget is read from the member opt_, as the parameter has been moved from by then. This
// relies on opt_ being declared before decode_budget_.
File::File(std::string_view data, Options opt)
    : data_(data), opt_(std::move(opt)), decode_budget_(opt_.max_decoded) {}

base::Result<std::unique_ptr<File>> File::Open(std::string_view data, Options opt) {
  // The defaults must be in place before the constructor runs, because it copies max_decoded into
  // the budget.
  if (opt.max_stream <= 0) opt.max_stream = kDefaultMaxStream;
  if (opt.max_decoded <= 0) opt.max_decoded = kDefaultMaxDecoded;
  std::unique_ptr<File> f(new File(data, std::move(opt)));
  if (base::Result<void> r = f->OpenSteps(); !r.ok()) return f->Unreadable(r.error());
  return f;
}

base::Result<void> File::OpenSteps() {
  if (base::Result<void> chain = LoadChain(); !chain.ok()) {
    Diag(fmt::format("xref: {}; rebuilding from a scan", chain.error().Text()));
    TAVRY_RETURN_IF_ERROR(Rebuild());
  }
  // Decryption has to be ready before RootOK resolves the catalog, which may sit in an encrypted
  // object stream.
  if (!crypt_) TAVRY_RETURN_IF_ERROR(SetupCrypt());
  if (!RootOK()) {
    Diag("xref: catalog not reachable through the xref; rebuilding from a scan");
    TAVRY_RETURN_IF_ERROR(Rebuild());
    if (!RootOK()) return ErrNoCatalog;
  }
  return base::Ok();
}

// A missing catalog or a file without objects may come from a filter that could not be decoded. If
// DecodeCapped noted one, the error names it; other errors pass unchanged.
base::Error File::Unreadable(const base::Error& err) const {
  if (!base::Is(err, ErrNoCatalog) && !base::Is(err, ErrNoObjects)) return err;
  base::MutexLock lock(diag_mu_);
  if (!unknown_filter_) return err;
  return base::Error::WrapText(
      fmt::format("{} ({})", ErrUnsupportedFilter.Text(), unknown_filter_->Text()),
      ErrUnsupportedFilter);
}

base::Result<void> File::SetupCrypt() {
  Object enc = obj::Get(trailer_.get(), "Encrypt");
  if (enc.IsNull()) return base::Ok();
  // The encryption dictionary is not itself encrypted, so ParseAt and EncodedWith compare against
  // this reference and leave that object alone.
  if (auto [ref, is_ref] = enc.Ref(); is_ref) enc_ref_ = ref;
  Object dict = Resolve(enc);
  if (!dict.Dict().second) {
    Diag("xref: /Encrypt is not a dictionary; treating the document as unencrypted");
    return base::Ok();
  }
  std::string id;
  const Object ids_value = Resolve(obj::Get(trailer_.get(), "ID"));
  if (auto [ids, ok] = ids_value.Array(); ok && !ids.empty()) {
    // The ID is normally a string, and Name() gives a string's bytes too; the flag is ignored, so
    // a damaged ID does not stop the opening.
    id = Resolve(ids[0]).Name().first;
  }
  auto handler = crypt::Handler::New(dict.Dict().first, id, opt_.password,
                                     [this](const Object& o) { return Resolve(o); });
  if (!handler.ok()) return handler.error();
  crypt_ = std::move(handler).value();
  // Objects cached up to here, such as those resolved above, were loaded without decryption and
  // must be loaded again.
  ClearCaches();
  return base::Ok();
}

bool File::RootOK() const {
  if (!trailer_) return false;
  // A root that is missing, unresolvable, not a dictionary or empty has length 0, so one
  // comparison covers them all.
  return obj::Len(Resolve(trailer_->Get("Root")).Dict().first) > 0;
}

void File::ClearCaches() {
  for (Shard& s : shards_) {
    base::MutexLock lock(s.mu);
    s.m = {};
  }
  base::MutexLock lock(stm_mu_);
  objstms_ = {};
}

void File::Diag(std::string text) const {
  base::MutexLock lock(diag_mu_);
  // Counts messages past the storage limit too, so DiagnosticCount can exceed the size of
  // Diagnostics.
  diag_count_++;
  if (diags_.size() < kMaxDiagnostics) diags_.push_back(std::move(text));
}

std::vector<std::string> File::Diagnostics() const {
  base::MutexLock lock(diag_mu_);
  return diags_;
}

size_t File::DiagnosticCount() const {
  base::MutexLock lock(diag_mu_);
  return diag_count_;
}

// Follows a chain of references for a limited number of steps, so that two objects referring to
// each other end in null instead of looping. A load error also becomes null; callers that need the
// error use GetAt.
Object File::Resolve(const Object& o) const {
  Object cur = o;
  for (int i = 0; i < internal::kMaxRefDepth; i++) {
    auto [ref, is_ref] = cur.Ref();
    if (!is_ref) return cur;
    base::Result<Object> next = GetAt(ref.num, 0);
    if (!next.ok()) return Object();
    cur = std::move(next).value();
  }
  return Object();
}

base::Result<Object> File::GetAt(uint32_t num, int depth) const {
  if (depth > internal::kMaxRefDepth) return base::Error::New("xref: reference nesting too deep");
  Shard& shard = shards_[num % shards_.size()];
  {
    base::MutexLock lock(shard.mu);
    if (auto it = shard.m.find(num); it != shard.m.end()) return it->second;
  }
  // The shard is unlocked while loading, because a stream's /Length can lead back into GetAt for
  // the same shard. Two threads may thus load one object at once; try_emplace keeps the first
  // result and both return it. Errors are not cached.
  TAVRY_ASSIGN_OR_RETURN(Object loaded, Load(num, depth));
  base::MutexLock lock(shard.mu);
  return shard.m.try_emplace(num, std::move(loaded)).first->second;
}

base::Result<Object> File::Load(uint32_t num, int depth) const {
  const Entry e = entries_.Get(num);
  std::optional<base::Error> entry_error;
  if (e.kind == EntryKind::kInUse) {
    base::Result<Object> o = ParseAt(e.off, num, depth, e.scanned);
    if (o.ok()) return o;
    entry_error = o.error();
  } else if (e.kind == EntryKind::kCompressed) {
    base::Result<Object> o = FromObjStm(e.stm, e.idx, num, depth);
    if (o.ok()) return o;
    entry_error = o.error();
  }
  // Reached when the entry is free or unset, or when its object could not be read.
  EnsureScanned();
  if (auto it = repaired_.find(num); it != repaired_.end()) {
    return ParseAt(it->second, num, depth, true);
  }
  // What went wrong with the entry says more than that the scan found nothing either.
  if (entry_error) return *entry_error;
  return base::Error::New(fmt::format("xref: object {} not found", num));
}

base::Result<Object> File::ParseAt(int64_t offset, uint32_t num, int depth, bool scanned) const {
  const auto size = static_cast<int64_t>(data_.size());
  if (offset < 0 || offset >= size) {
    return base::Error::New(fmt::format("xref: offset {} out of range", offset));
  }
  // A scanned header is parsed only up to the next one, so that damage such as an unbalanced "("
  // cannot make every scanned object read to the end of the file.
  std::string_view view = scanned ? data_.substr(0, ScanBound(offset)) : data_;
  obj::Parser parser(view, offset);
  TAVRY_ASSIGN_OR_RETURN(obj::Indirect ind, parser.ParseIndirect());
  // A wrong offset often still points at some valid header, so the number is compared. The
  // generation is not.
  if (ind.ref.num != num) {
    return base::Error::New(
        fmt::format("xref: offset {} holds object {}, not {}", offset, ind.ref.num, num));
  }
  Object o = std::move(ind.object);
  // Cross-reference streams are stored unencrypted, so decrypting one would garble it.
  if (crypt_ && ind.ref != enc_ref_ && !internal::IsXRefStream(o)) o = crypt_->Object(ind.ref, o);
  // The depth grows here, so a stream whose /Length refers back to itself ends in an error from
  // GetAt and then in the keyword search.
  if (auto [s, is_stream] = o.Stream(); is_stream) s->length = StreamLength(*s, depth + 1);
  return o;
}

int64_t File::StreamLength(const obj::Stream& s, int depth) const {
  Object len = obj::Get(s.dict.get(), "Length");
  if (auto [ref, is_ref] = len.Ref(); is_ref && depth <= internal::kMaxRefDepth) {
    if (base::Result<Object> got = GetAt(ref.num, depth); got.ok()) len = std::move(got).value();
  }
  const auto size = static_cast<int64_t>(data_.size());
  const int64_t rest = size - s.offset;
  // The stated length is believed only if "endstream" follows within 16 white-space bytes. With
  // data at 100, /Length 3 and "abc", CR, LF, "endstream", p goes from 103 to 105, the keyword
  // matches and 3 is returned.
  if (auto [n, ok] = len.Int(); ok && n >= 0 && n <= rest) {
    int64_t p = s.offset + n;
    for (int skipped = 0; skipped < 16 && p < size && lex::IsSpace(data_[p]); skipped++) p++;
    if (size - p >= 9 && data_.substr(p, 9) == "endstream") return n;
  }
  EnsureEndIndex();
  int64_t end = size;
  // The first "endstream" at or after the data ends it; "endobj" serves when none follows, and the
  // end of the file when both are absent. Line ends before that point are not counted.
  if (auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), s.offset);
      it != endstreams_.end()) {
    end = *it;
  } else if (auto jt = std::lower_bound(endobjs_.begin(), endobjs_.end(), s.offset);
             jt != endobjs_.end()) {
    end = *jt;
  }
  while (end > s.offset && (data_[end - 1] == '\r' || data_[end - 1] == '\n')) end--;
  return end - s.offset;
}

void File::EnsureEndIndex() const {
  // The whole file is searched at most once, when the first stream without a usable length turns
  // up; call_once makes other threads wait for the lists.
  std::call_once(end_once_, [this] {
    endstreams_ = internal::FindAll(data_, "endstream");
    endobjs_ = internal::FindAll(data_, "endobj");
  });
}

std::string_view File::Raw(const obj::Stream& s) const {
  if (!s.data.empty()) return s.data;
  const auto size = static_cast<int64_t>(data_.size());
  if (s.offset < 0 || s.offset > size) return {};
  // A length that is unset (-1) or runs past the file gives everything from the offset to the end.
  // The view borrows its bytes, so they must outlive it.
  const int64_t n = s.length >= 0 && s.length <= size - s.offset ? s.length : size - s.offset;
  return data_.substr(s.offset, n);
}

std::string File::EncodedWith(const obj::Stream& s, const std::vector<filter::Step>& chain) const {
  std::string_view raw = Raw(s);
  // Bytes held in the stream itself are returned as they are, and so are those of streams exempt
  // from encryption or whose chain asks for the identity filter.
  if (!crypt_ || !s.data.empty() || s.ref == enc_ref_ || internal::IsXRefDict(s.dict.get()) ||
      internal::IdentityCrypt(chain)) {
    return std::string(raw);
  }
  const bool metadata = obj::Get(s.dict.get(), "Type").Name().first == "Metadata";
  return crypt_->Stream(s.ref, raw, metadata);
}

std::string File::Encoded(const obj::Stream& s) const {
  return EncodedWith(s,
                     filter::Chain(s.dict.get(), [this](const Object& o) { return Resolve(o); }));
}

filter::Decoded File::Decode(const obj::Stream& s) const {
  std::vector<filter::Step> chain =
      filter::Chain(s.dict.get(), [this](const Object& o) { return Resolve(o); });
  return DecodeCapped(EncodedWith(s, chain), chain, opt_.max_stream);
}

filter::Decoded File::DecodePrefix(const obj::Stream& s, int64_t max) const {
  std::vector<filter::Step> chain =
      filter::Chain(s.dict.get(), [this](const Object& o) { return Resolve(o); });
  const int64_t cap = std::max<int64_t>(0, std::min(max, opt_.max_stream));
  filter::Decoded d = DecodeCapped(EncodedWith(s, chain), chain, cap);
  // DecodeCapped returns unfiltered bytes whole, whatever the cap, so the cut is made here: 10
  // plain bytes with a max of 4 give 4 bytes and ErrSizeLimit. An earlier error is kept.
  if (static_cast<int64_t>(d.bytes.size()) > cap) {
    d.bytes.resize(static_cast<size_t>(cap));
    if (!d.error) d.error = filter::ErrSizeLimit;
  }
  return d;
}

filter::Decoded File::DecodeCapped(std::string bytes, const std::vector<filter::Step>& chain,
                                   int64_t max) const {
  if (chain.empty()) return {std::move(bytes), std::nullopt};
  // Unfiltered streams cost nothing. Others may use the smaller of max and what is left, and are
  // charged for the bytes they produced, even when decoding ended in an error.
  const int64_t left = decode_budget_.load(std::memory_order_relaxed);
  if (left <= 0) return {std::string(), filter::ErrSizeLimit};
  filter::Decoded d = filter::Decode(bytes, chain, std::min(max, left));
  decode_budget_.fetch_sub(static_cast<int64_t>(d.bytes.size()), std::memory_order_relaxed);
  if (d.error && base::Is(*d.error, filter::ErrUnknownFilter)) {
    base::MutexLock lock(diag_mu_);
    // The first unknown filter is kept for Unreadable.
    if (!unknown_filter_) unknown_filter_ = *d.error;
  }
  return d;
}

std::shared_ptr<obj::Dict> File::ScanForCatalog() {
  Diag("xref: the trailer's /Root has no page tree; looking for the catalog in a scan");
  if (!Rebuild().ok()) return nullptr;
  Object root = Resolve(trailer_->Get("Root"));
  if (obj::Has(root.Dict().first, "Pages")) return root.SharedDict();
  // The search starts from the highest number set, or from 0 for an empty table, where Len() - 1
  // would wrap around.
  auto [num, found] = FindCatalog(entries_.Len() > 0 ? entries_.Len() - 1 : 0);
  if (!found) return nullptr;
  // The trailer is changed as well, so later lookups of /Root reach the catalog found here.
  trailer_->Set("Root", Object::MakeRef(num, 0));
  root = Resolve(trailer_->Get("Root"));
  return root.Dict().second ? root.SharedDict() : nullptr;
}

}  // namespace tavry::pdfrender::xref
