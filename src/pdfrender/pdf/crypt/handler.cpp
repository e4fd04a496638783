/*
 * Turns an encryption dictionary and a password into a handler that decrypts strings and streams.
 * Handler::New picks one method for strings and one for streams, settles the key length and passes
 * the password entries to the key derivations, so a wrong password fails there and not at the
 * first decryption. The handler then keeps the file key, both methods and the metadata flag, which
 * its const methods only read. String and Stream lead to Decrypt, while Walk rebuilds an object
 * with its nested strings decrypted and leaves stream data to Stream.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "pdfrender/pdf/crypt/crypt.h"
#include "pdfrender/pdf/crypt/key.h"

namespace tavry::pdfrender::crypt {
namespace {

using obj::Object;

struct Reader {
  const obj::Dict* dict;
  // Held by reference, so a Reader must not outlive the resolver it was given; an empty resolver
  // leaves values as they are read.
  const Resolver& resolve;

  Object Get(std::string_view key) const {
    Object o = obj::Get(dict, key);
    return resolve ? resolve(o) : o;
  }
  // Drops the flag that tells whether the value was an integer. Code that must tell absence from a
  // value calls Get(key).Int() itself, as New does for /Length.
  int64_t Int(std::string_view key) const { return Get(key).Int().first; }
  // A copy: the resolved object may be the only holder of its bytes.
  std::string Text(std::string_view key) const { return std::string(Get(key).Name().first); }
};

struct Filter {
  Method method = Method::kNone;
  int64_t bits = 0;
};

base::Result<Filter> LookUpFilter(const Reader& r, std::string_view name) {
  // No name and /Identity both mean that the data is not encrypted, so neither needs an entry in
  // /CF.
  if (name.empty() || name == "Identity") return Filter{};
  Object cf = r.Get("CF");
  Object f = obj::Get(cf.Dict().first, name);
  if (r.resolve) f = r.resolve(f);
  auto [fd, is_dict] = f.Dict();
  if (!is_dict) {
    return base::Error::WrapText(
        fmt::format("{}: crypt filter {} missing", ErrUnsupported.Text(), base::Quote(name)),
        ErrUnsupported);
  }
  // fd points into f, so f has to stay in scope for as long as fr is used.
  Reader fr{fd, r.resolve};
  Filter out;
  // The length may be given in bytes or in bits: values up to 32 count as bytes, so 16 becomes
  // 128, while 128 stays as it is.
  if (auto [bits, ok] = fr.Get("Length").Int(); ok) out.bits = bits <= 32 ? bits * 8 : bits;
  const std::string cfm = fr.Text("CFM");
  if (cfm.empty() || cfm == "None") return out;
  if (cfm == "V2") {
    out.method = Method::kRC4;
  } else if (cfm == "AESV2") {
    // The AES methods have fixed key sizes, so this replaces whatever /Length gave.
    out = {Method::kAES128, 128};
  } else if (cfm == "AESV3") {
    out = {Method::kAES256, 256};
  } else {
    return base::Error::WrapText(fmt::format("{}: CFM /{}", ErrUnsupported.Text(), cfm),
                                 ErrUnsupported);
  }
  return out;
}

base::Error Unsupported(std::string_view what, int64_t value) {
  return base::Error::WrapText(fmt::format("{}: {} {}", ErrUnsupported.Text(), what, value),
                               ErrUnsupported);
}

}  // namespace

base::Result<std::shared_ptr<const Handler>> Handler::New(const obj::Dict* dict,
                                                          std::string_view id,
                                                          std::string_view password,
                                                          const Resolver& resolve) {
  Reader r{dict, resolve};
  if (std::string f = r.Text("Filter"); f != "Standard") {
    return base::Error::WrapText(fmt::format("{}: /Filter /{}", ErrUnsupported.Text(), f),
                                 ErrUnsupported);
  }
  const int64_t v = r.Int("V"), revision = r.Int("R");
  auto [encrypt_metadata, is_bool] = r.Get("EncryptMetadata").Bool();
  // An absent or non-boolean entry counts as true, so metadata is decrypted like any other stream.
  if (!is_bool) encrypt_metadata = true;
  auto [length, has_length] = r.Get("Length").Int();
  if (!has_length) length = 40;

  // These defaults stand for /V 1 and 2, which have no crypt filters; /V 4 and 5 replace both.
  Method str = Method::kRC4, stm = Method::kRC4;
  if (v == 1) {
    length = 40;
  } else if (v == 4 || v == 5) {
    TAVRY_ASSIGN_OR_RETURN(Filter sf, LookUpFilter(r, r.Text("StmF")));
    TAVRY_ASSIGN_OR_RETURN(Filter tf, LookUpFilter(r, r.Text("StrF")));
    stm = sf.method;
    str = tf.method;
    // With nothing to decrypt no key is derived, so the password is not checked at all.
    if (stm == Method::kNone && str == Method::kNone) {
      return std::make_shared<const Handler>(std::string(), str, stm, encrypt_metadata);
    }
    // One file key serves both filters, so the longer length wins: 40 for streams and 128 for
    // strings give 128. It also overrides the top-level /Length.
    if (std::max(sf.bits, tf.bits) >= 1) length = std::max(sf.bits, tf.bits);
  } else if (v != 2) {
    return Unsupported("/V", v);
  }
  // A length out of range or not in whole bytes falls back to 128, as 44 and 512 both do.
  if (length < 40 || length > 256 || length % 8 != 0) length = 128;
  if ((str == Method::kRC4 || stm == Method::kRC4) && length > 128) {
    return base::Error::WrapText(fmt::format("{}: {}-bit RC4 key", ErrUnsupported.Text(), length),
                                 ErrUnsupported);
  }

  // KeyInputs holds only views, so these copies must live until the derivation returns.
  const std::string o = r.Text("O"), u = r.Text("U"), oe = r.Text("OE"), ue = r.Text("UE");
  internal::KeyInputs in{password, o, u, oe, ue, id, r.Int("P"), revision, encrypt_metadata};
  base::Result<std::string> key = base::Error::New("");
  if (revision >= 2 && revision <= 4) {
    key = internal::KeyR2to4(in, static_cast<size_t>(length / 8));
  } else if (revision == 5 || revision == 6) {
    key = internal::KeyR5R6(in);
  } else {
    return Unsupported("/R", revision);
  }
  if (!key.ok()) return key.error();
  return std::make_shared<const Handler>(std::move(key).value(), str, stm, encrypt_metadata);
}

std::string Handler::Decrypt(obj::Ref ref, std::string_view data, Method method) const {
  if (method == Method::kNone) return std::string(data);
  std::string object_key = key_;
  // AES-256 uses the file key directly. The other methods hash it with the low three bytes of the
  // object number and the low two of the generation, lowest first: object 258, generation 0 adds
  // 02 01 00 00 00.
  if (method != Method::kAES256) {
    std::string h = key_;
    for (int i = 0; i < 3; i++) h.push_back(static_cast<char>(ref.num >> (8 * i)));
    for (int i = 0; i < 2; i++) h.push_back(static_cast<char>(ref.gen >> (8 * i)));
    if (method == Method::kAES128) h.append("sAlT");
    // The object key is five bytes longer than the file key, up to the 16 bytes of an MD5 digest:
    // 5 bytes give 10, and 16 stay 16.
    object_key = internal::Md5(h).substr(0, std::min<size_t>(key_.size() + 5, 16));
  }
  if (method == Method::kRC4) return internal::Rc4(object_key, data);
  return internal::AesCbcDecrypt(object_key, data);
}

std::string Handler::String(obj::Ref ref, std::string_view data) const {
  return Decrypt(ref, data, str_method_);
}

std::string Handler::Stream(obj::Ref ref, std::string_view data, bool metadata) const {
  if (metadata && !encrypt_metadata_) return std::string(data);
  return Decrypt(ref, data, stm_method_);
}

Object Handler::Object(obj::Ref ref, const obj::Object& o) const { return Walk(ref, o, 0); }

// `ref` stays that of the outermost object all the way down, because nested strings are encrypted
// under the number of the object that contains them.
obj::Object Handler::Walk(obj::Ref ref, const obj::Object& o, int depth) const {
  // Past the limit a value is returned unchanged, which bounds the recursion on deeply nested
  // input.
  if (depth > kMaxWalkDepth) return o;
  switch (o.kind()) {
    case obj::Kind::kString:
      return obj::Object::String(String(ref, o.Str().first));
    case obj::Kind::kArray: {
      std::vector<obj::Object> elems;
      for (const obj::Object& e : o.Array().first) elems.push_back(Walk(ref, e, depth + 1));
      return obj::Object::ArrayOf(std::move(elems));
    }
    case obj::Kind::kDict:
    case obj::Kind::kStream: {
      const obj::Dict* d = o.Dict().first;
      auto out = std::make_shared<obj::Dict>(d->Len());
      for (size_t i = 0; i < d->Len(); i++) {
        auto [key, value] = d->At(i);
        out->Set(key, Walk(ref, value, depth + 1));
      }
      if (o.kind() == obj::Kind::kDict) return obj::Object::DictOf(std::move(out));
      // Works on a copy of the stream object, so other holders of the original still see its old
      // dictionary.
      auto stream = std::make_shared<obj::Stream>(*o.Stream().first);
      stream->dict = std::move(out);
      return obj::Object::StreamOf(std::move(stream));
    }
    default:
      return o;
  }
}

}  // namespace tavry::pdfrender::crypt
