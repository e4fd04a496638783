// One opened PDF file held in memory: its cross-reference entries, trailer, security handler and
// a cache of every indirect object read so far.
//
//   base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(bytes, {.password = pw});
//   if (!f.ok() && base::Is(f.error(), xref::ErrPassword)) ask_for_password();
//   obj::Object root = (*f)->Resolve(obj::Get((*f)->Trailer(), "Root"));
//   filter::Decoded content = (*f)->Decode(*stream);
//
// Open loads the chain of cross-reference tables and streams from the file's end; when that
// fails, or the catalog cannot be reached, the entries are rebuilt by scanning the bytes for
// object headers. Damage is repaired where it can be and kept as diagnostics. Objects are read on
// first use only.
//
// Thread safety: Open and ScanForCatalog run on one thread before the File is shared. Afterwards
// every const method may be called from any number of threads at once: objects sit in 64 cache
// shards (number mod 64), each locked only for a map access, so loading an object that needs
// others never waits on itself; when two threads load one object the first stored wins. Objects
// handed out are shared and never changed.
#ifndef TAVRY_PDFRENDER_PDF_XREF_XREF_H_
#define TAVRY_PDFRENDER_PDF_XREF_XREF_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/pdf/crypt/crypt.h"
#include "pdfrender/pdf/filter/filter.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/entries.h"

namespace tavry::pdfrender::xref {

// The security handler's password error itself, so that callers of Open compare by identity.
inline const base::Error& ErrPassword = crypt::ErrPassword;
inline const base::Error ErrNoObjects = base::Error::New("xref: no PDF objects found");
inline const base::Error ErrNoCatalog = base::Error::New("xref: no document catalog");
// Open's error when the catalog is out of reach behind a filter this reader lacks, such as an
// object stream compressed with Brotli: the file is not damaged, only unreadable here.
inline const base::Error ErrUnsupportedFilter = base::Error::New("xref: unsupported filter");

inline constexpr int64_t kDefaultMaxStream = int64_t{512} << 20;
inline constexpr int64_t kDefaultMaxDecoded = int64_t{4} << 30;
// Diagnostics past this many are counted, not kept.
inline constexpr size_t kMaxDiagnostics = 1000;

struct Options {
  // The most bytes decoding one stream may produce; 0 or negative means kDefaultMaxStream.
  int64_t max_stream = 0;
  // The password tried by the security handler; may be empty.
  std::string password;
  // The most bytes all decoding through one File may produce together; 0 or negative means
  // kDefaultMaxDecoded. Bounds the work a file of many small compressed bombs can cause.
  int64_t max_decoded = 0;
};

// One object stream's members: numbers and parsed objects, parallel.
struct ObjStm {
  std::vector<uint32_t> nums;
  std::vector<obj::Object> vals;
};

class File {
 public:
  // Opens `data`, which the caller keeps alive and unchanged for the File's lifetime. Errors:
  // ErrNoObjects (no object header anywhere), ErrNoCatalog, or the security handler's (ErrPassword
  // among them).
  static base::Result<std::unique_ptr<File>> Open(std::string_view data, Options opt = {});

  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // `o` with indirect references followed, up to 31 in a row; null for anything unreadable and
  // for a chain of 32 or more.
  obj::Object Resolve(const obj::Object& o) const;
  // The object numbered ref.num (the generation is not compared). Errors: "xref: reference
  // nesting too deep", "xref: object %d not found", "xref: offset %d out of range", "xref: offset
  // %d holds object %d, not %d", the parser's and the object-stream reader's. Failures are not
  // cached; a later call tries again.
  base::Result<obj::Object> Get(obj::Ref ref) const { return GetAt(ref.num, 0); }
  // The stream's bytes decrypted and run through its filters under the size caps; the error is
  // the filters' (an ImageCodec among them), with the bytes produced before it.
  filter::Decoded Decode(const obj::Stream& s) const;
  // As Decode, but the filters stop once `max` bytes are out (the per-stream cap still holds):
  // for readers that need only a stream's start or refuse a longer one. Bytes past `max` are
  // never returned; cutting them gives filter::ErrSizeLimit as the error.
  filter::Decoded DecodePrefix(const obj::Stream& s, int64_t max) const;
  // The stream's bytes, decrypted when the file is encrypted, its filters not run. Never fails.
  std::string Encoded(const obj::Stream& s) const;
  // The stored bytes, neither decrypted nor decoded: the stream's own data, else a view into the
  // file (empty for an offset outside it). Never fails.
  std::string_view Raw(const obj::Stream& s) const;
  // The per-stream cap on decoded bytes in force.
  int64_t MaxStream() const { return opt_.max_stream; }
  // The merged trailer; never null after Open.
  const obj::Dict* Trailer() const { return trailer_.get(); }
  // The first kMaxDiagnostics texts recorded, and how many were recorded in all.
  std::vector<std::string> Diagnostics() const;
  size_t DiagnosticCount() const;

  // A catalog found by scanning the file, for a trailer whose /Root has no page tree. Rebuilds
  // the entries; when the catalog is not the trailer's /Root, /Root is set to it. Null when none
  // is found. REQUIRES: the File is not yet shared with other threads.
  std::shared_ptr<obj::Dict> ScanForCatalog();

  // For the fuzz target and the tests: the numbers with known entries, ascending.
  std::vector<uint32_t> KnownNumbers() const { return entries_.Numbers(); }
  Entry EntryOf(uint32_t n) const { return entries_.Get(n); }

 private:
  struct Shard {
    mutable base::Mutex mu;
    absl::flat_hash_map<uint32_t, obj::Object> m ABSL_GUARDED_BY(mu);
  };
  // An object stream being decoded by one thread; others wanting it wait for the result. Its
  // fields are read and written under stm_mu_.
  struct StmFlight {
    bool done = false;
    std::shared_ptr<const ObjStm> result;  // null when the decoding failed
    base::CondVar cv;
  };

  File(std::string_view data, Options opt);

  // Open's steps.
  base::Result<void> OpenSteps();
  // A missing catalog or no objects at all, after an unknown filter was met: that filter's
  // ErrUnsupportedFilter; any other error unchanged.
  base::Error Unreadable(const base::Error& err) const;
  base::Result<void> LoadChain();
  base::Result<void> SetupCrypt();
  bool RootOK() const;
  void ClearCaches();
  void Diag(std::string text) const;

  // Reading objects.
  base::Result<obj::Object> GetAt(uint32_t num, int depth) const;
  base::Result<obj::Object> Load(uint32_t num, int depth) const;
  base::Result<obj::Object> ParseAt(int64_t offset, uint32_t num, int depth, bool scanned) const;
  int64_t StreamLength(const obj::Stream& s, int depth) const;
  std::string EncodedWith(const obj::Stream& s, const std::vector<filter::Step>& chain) const;
  filter::Decoded DecodeCapped(std::string bytes, const std::vector<filter::Step>& chain,
                               int64_t max) const;

  // Cross-reference sections.
  base::Result<int64_t> StartXref() const;
  base::Result<std::shared_ptr<obj::Dict>> LoadSection(int64_t off);
  base::Result<std::shared_ptr<obj::Dict>> LoadTable(int64_t pos);
  base::Result<std::shared_ptr<obj::Dict>> LoadStream(int64_t off);
  void MergeTrailer(const obj::Dict& d);

  // Object streams.
  base::Result<obj::Object> FromObjStm(uint32_t stm, uint32_t idx, uint32_t num, int depth) const;
  base::Result<std::shared_ptr<const ObjStm>> DecodeObjStm(uint32_t stm, int depth) const;

  // Repair.
  void Scan() const;
  void EnsureScanned() const;
  // The end of the bytes a parse from the scanned header at `offset` may read: the next scanned
  // header, else the end of the file.
  int64_t ScanBound(int64_t offset) const;
  base::Result<void> Rebuild();
  std::shared_ptr<obj::Dict> FindTrailer() const;
  // Names a scanned Standard handler dictionary in a trailer that lacks /Encrypt.
  void AdoptEncryption(const std::vector<uint32_t>& nums);
  obj::Object ScannedID(const std::vector<uint32_t>& nums) const;
  std::pair<uint32_t, bool> FindCatalog(uint32_t max) const;

  // Where "endstream" and "endobj" lie, found once for the file on the first /Length that is
  // wrong.
  void EnsureEndIndex() const;

  const std::string_view data_;
  const Options opt_;
  EntryTable entries_;
  std::shared_ptr<obj::Dict> trailer_;
  std::shared_ptr<const crypt::Handler> crypt_;
  obj::Ref enc_ref_;

  mutable std::array<Shard, 64> shards_;
  // Held only for map accesses.
  mutable base::Mutex stm_mu_;
  mutable absl::flat_hash_map<uint32_t, std::shared_ptr<const ObjStm>> objstms_
      ABSL_GUARDED_BY(stm_mu_);
  mutable absl::flat_hash_map<uint32_t, std::shared_ptr<StmFlight>> flights_
      ABSL_GUARDED_BY(stm_mu_);

  mutable std::once_flag repair_once_;
  mutable absl::flat_hash_map<uint32_t, int64_t> repaired_;  // written only inside repair_once_
  mutable std::vector<int64_t> headers_;                     // every header found, ascending

  mutable std::once_flag end_once_;
  mutable std::vector<int64_t> endstreams_, endobjs_;  // ascending

  mutable std::atomic<int64_t> decode_budget_;

  mutable base::Mutex diag_mu_;
  mutable std::vector<std::string> diags_ ABSL_GUARDED_BY(diag_mu_);
  mutable size_t diag_count_ ABSL_GUARDED_BY(diag_mu_) = 0;
  // The first unknown filter met while decoding.
  mutable std::optional<base::Error> unknown_filter_ ABSL_GUARDED_BY(diag_mu_);
};

}  // namespace tavry::pdfrender::xref

#endif  // TAVRY_PDFRENDER_PDF_XREF_XREF_H_
