/*
 * Turns a link body into one of three byte layouts and back. Encoding picks the form from the
 * body: a pointer if it is marked as one, else the grant alone, else the grant with a tail.
 * Writing and reading code must keep the same fields in the same order, as nothing in the bytes
 * names them. A read past the end leaves the reader failed and yields empty values, so decoding
 * can check for it once after the last field.
 */
#include "vsync/sharelink/internal/link_plain.h"

#include <algorithm>
#include <string>

namespace tavry::vsync::internal {

namespace {

constexpr uint8_t kFlagBucketAdmin = 0x01;
constexpr uint8_t kFlagPerson = 0x04;
constexpr uint8_t kFlagClaim = 0x08;
constexpr uint8_t kFlagFounder = 0x10;
constexpr uint8_t kFlagLongClaim = 0x20;
constexpr uint8_t kKindScope = 1;
constexpr uint8_t kKindVault = 2;
constexpr uint8_t kPointerVersion = 1;

class Writer {
 public:
  void Put(base::ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Byte(uint8_t b) { out_.push_back(b); }
  void U16(uint16_t v) { Put(base::BigEndian16(v)); }
  void I64(int64_t v) { Put(base::BigEndian64(uint64_t(v))); }
  // REQUIRES: text.size() <= 255.
  void Short(std::string_view text) {
    Byte(uint8_t(text.size()));
    Put(base::Bytes(text));
  }
  base::SecretBytes Take() { return std::move(out_); }

 private:
  base::SecretBytes out_;
};

// Reads fields in order; a field that runs past the end fails the reader for good.
class Reader {
 public:
  explicit Reader(base::ByteSpan bytes) : rest_(bytes) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return rest_.empty(); }
  size_t Remaining() const { return rest_.size(); }

  // A failed read consumes nothing, and even Take(0) returns with `ok_` still false, so a missing
  // length byte can't pass for an empty text.
  base::ByteSpan Take(size_t n) {
    if (!ok_ || rest_.size() < n) {
      ok_ = false;
      return {};
    }
    base::ByteSpan out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  template <size_t N>
  void Into(std::array<uint8_t, N>& out) {
    auto got = Take(N);
    if (ok_) std::copy(got.begin(), got.end(), out.begin());
  }
  void Into(base::Key32& out) {
    auto got = Take(32);
    if (ok_) std::copy(got.begin(), got.end(), out.data());
  }
  uint8_t Byte() {
    auto got = Take(1);
    return ok_ ? got[0] : 0;
  }
  uint16_t U16() {
    auto got = Take(2);
    return ok_ ? uint16_t(got[0] << 8 | got[1]) : 0;
  }
  int64_t I64() {
    auto got = Take(8);
    uint64_t v = 0;
    // Undoes the writer's I64, negative values included; after a failed read `got` is empty and
    // the result is 0.
    for (uint8_t b : got) v = v << 8 | b;
    return int64_t(v);
  }
  std::string Text(size_t n) {
    auto got = Take(n);
    return std::string(got.begin(), got.end());
  }
  std::vector<uint8_t> Bytes(size_t n) {
    auto got = Take(n);
    return {got.begin(), got.end()};
  }

 private:
  base::ByteSpan rest_;
  bool ok_ = true;
};

bool FitsShort(std::string_view text) { return text.size() <= 0xFF; }
bool FitsPort(int port) { return port >= 0 && port <= 0xFFFF; }

void WriteForm1(Writer& w, const LinkBody& body) {
  w.Put(body.scope);
  w.Put(body.key);
  w.Put(body.grant.admitter);
  w.Put(body.grant.link.bytes);
  w.I64(body.grant.redeem_by);
  w.Short(body.grant.role);
  w.Put(body.grant.sig);
}

uint8_t Form2Flags(const LinkBody& body) {
  uint8_t flags = 0;
  if (body.bucket_admin.size() == 32) flags |= kFlagBucketAdmin;
  if (!body.grant.person.empty()) flags |= kFlagPerson;
  if (!body.realm_claim.empty()) {
    // Sets one bit, chosen by length: 255 bytes give 0x08 with a one-byte length, 256 give 0x20
    // with a two-byte one.
    flags |= body.realm_claim.size() <= 0xFF ? kFlagClaim : kFlagLongClaim;
  }
  if (body.founder.size() == 32) flags |= kFlagFounder;
  return flags;
}

void WriteForm2Tail(Writer& w, const LinkBody& body) {
  w.Byte(body.vault ? kKindVault : kKindScope);
  w.U16(body.gen);
  w.Short(body.name);
  w.Short(body.node);
  w.U16(uint16_t(body.ws_port));
  uint8_t flags = Form2Flags(body);
  w.Byte(flags);
  // A whole-vault link already has the vault id in `scope`, from where the reader copies it back.
  if (!body.vault) w.Put(body.vault_id);
  if (flags & kFlagBucketAdmin) {
    w.Put(body.bucket_admin);
    w.U16(body.bucket_admin_from);
  }
  if (flags & kFlagPerson) w.Short(body.grant.person);
  if (flags & kFlagClaim) {
    w.Byte(uint8_t(body.realm_claim.size()));
    w.Put(body.realm_claim);
  }
  if (flags & kFlagFounder) w.Put(body.founder);
  if (flags & kFlagLongClaim) {
    w.U16(uint16_t(body.realm_claim.size()));
    w.Put(body.realm_claim);
  }
}

// False for a version other than 1; a short read shows in the reader.
bool ReadPointer(Reader& r, LinkBody& body) {
  body.envelope = true;
  uint8_t version = r.Byte();
  // Empty input gives version 0 with ok() false; it passes here and is refused at the end of
  // DecodeLinkPlain.
  if (r.ok() && version != kPointerVersion) return false;
  r.Into(body.grant.link.bytes);
  r.Into(body.envelope_key);
  body.grant.redeem_by = r.I64();
  body.node = r.Text(r.Byte());
  body.ws_port = r.U16();
  // Written after the port by builds that pin the envelope's founder; older pointers end here.
  if (r.Remaining() >= 32) body.founder = r.Bytes(32);
  return true;
}

void ReadForm1(Reader& r, LinkBody& body) {
  r.Into(body.scope);
  r.Into(body.key);
  r.Into(body.grant.admitter);
  r.Into(body.grant.link.bytes);
  body.grant.redeem_by = r.I64();
  body.grant.role = r.Text(r.Byte());
  body.grant.sig = r.Bytes(64);
}

// False for a kind other than 1 or 2 or a claim marked twice; a short read shows in the reader.
bool ReadForm2Tail(Reader& r, LinkBody& body) {
  uint8_t kind = r.Byte();
  if (r.ok() && kind != kKindScope && kind != kKindVault) return false;
  // A valid kind sets exactly one of these two, so encoding the body again picks form 2.
  body.vault = kind == kKindVault;
  body.limited = kind == kKindScope;
  body.gen = r.U16();
  body.name = r.Text(r.Byte());
  body.node = r.Text(r.Byte());
  body.ws_port = r.U16();
  // A whole-vault body may end at the port: 0 then means no optional fields, where reading a byte
  // would fail the reader.
  uint8_t flags = r.AtEnd() ? 0 : r.Byte();
  if (body.vault) {
    body.vault_id = body.scope;
  } else {
    r.Into(body.vault_id);
  }
  if ((flags & kFlagClaim) && (flags & kFlagLongClaim)) return false;
  if (flags & kFlagBucketAdmin) {
    body.bucket_admin = r.Bytes(32);
    body.bucket_admin_from = r.U16();
  }
  if (flags & kFlagPerson) body.grant.person = r.Text(r.Byte());
  if (flags & kFlagClaim) body.realm_claim = r.Bytes(r.Byte());
  if (flags & kFlagFounder) body.founder = r.Bytes(32);
  if (flags & kFlagLongClaim) {
    uint16_t len = r.U16();
    // A claim of up to 255 bytes belongs under 0x08, so the writer never produces such a length
    // here.
    if (r.ok() && len <= 0xFF) return false;
    body.realm_claim = r.Bytes(len);
  }
  return true;
}

}  // namespace

base::Result<LinkPlain> EncodeLinkPlain(const LinkBody& body) {
  Writer w;
  // Tested first, so `vault` and `limited` have no effect on a pointer, and its scope, key and
  // signature aren't written.
  if (body.envelope) {
    if (!FitsShort(body.node) || !FitsPort(body.ws_port)) return ErrNotUsableLink;
    w.Byte(kPointerVersion);
    w.Put(body.grant.link.bytes);
    w.Put(body.envelope_key);
    w.I64(body.grant.redeem_by);
    w.Short(body.node);
    w.U16(uint16_t(body.ws_port));
    if (body.founder.size() == 32) w.Put(body.founder);
    return LinkPlain{3, w.Take()};
  }
  // The reader takes exactly 64 bytes of signature, so any other length could not be read back.
  if (!FitsShort(body.grant.role) || body.grant.sig.size() != 64) return ErrNotUsableLink;
  WriteForm1(w, body);
  // Form 1 has no place for the name, node, port or optional fields; they are dropped without an
  // error.
  if (!body.vault && !body.limited) return LinkPlain{1, w.Take()};
  // Must come before the tail is written: lengths are cast down, so a 256-byte name would get
  // length 0 and the reader would take its text for the next fields.
  if (!FitsShort(body.name) || !FitsShort(body.node) || !FitsPort(body.ws_port) ||
      !FitsShort(body.grant.person) || body.realm_claim.size() > 0xFFFF) {
    return ErrNotUsableLink;
  }
  WriteForm2Tail(w, body);
  return LinkPlain{2, w.Take()};
}

base::Result<LinkBody> DecodeLinkPlain(uint8_t form, base::ByteSpan bytes) {
  Reader r(bytes);
  LinkBody body;
  if (form == 3) {
    if (!ReadPointer(r, body)) return ErrNotUsableLink;
  } else if (form == 1 || form == 2) {
    ReadForm1(r, body);
    if (form == 2 && !ReadForm2Tail(r, body)) return ErrNotUsableLink;
  } else {
    return ErrNotUsableLink;
  }
  // Catches the short reads above, so a partly filled body is never returned.
  if (!r.ok()) return ErrNotUsableLink;
  return body;
}

}  // namespace tavry::vsync::internal
