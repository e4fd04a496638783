/*
 * Derives the file key from a password and checks the password against the dictionary before
 * giving the key out. For revisions 2 to 4 the password is tried as the user password first;
 * failing that, it is used to decrypt /O into the user password, and the same computation runs
 * again. For revisions 5 and 6 a salted hash tells whether it is the user or the owner password,
 * and a second hash decrypts the key stored in /UE or /OE.
 */
#include "pdfrender/pdf/crypt/key.h"

#include <algorithm>

#include "pdfrender/pdf/crypt/crypt.h"
#include "pdfrender/pdf/crypt/saslprep.h"

namespace tavry::pdfrender::crypt::internal {
namespace {

constexpr std::string_view kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// Always gives 32 bytes: a 10-byte password gets the first 22 padding bytes, an empty one the
// whole padding, and a longer one is cut.
std::string PadPassword(std::string_view password) {
  std::string out(password.substr(0, 32));
  out.append(kPadding.substr(0, 32 - out.size()));
  return out;
}

// Twenty RC4 passes, each under the key with every byte XORed with the round number (counting up)
// or with 19 minus it (counting down).
std::string Rc4Rounds(std::string_view key, std::string data, bool down) {
  std::string k(key);
  for (int i = 0; i < 20; i++) {
    const int x = down ? 19 - i : i;
    // Each round starts again from `key`, not from the previous `k`, so the XORs do not add up.
    for (size_t j = 0; j < k.size(); j++) k[j] = static_cast<char>(key[j] ^ x);
    data = Rc4(k, data);
  }
  return data;
}

std::string UserKey(const KeyInputs& in, std::string_view padded, size_t n) {
  std::string h(padded);
  h.append(in.o.substr(0, 32));
  // Only the low 32 bits of /P count, lowest byte first: -4 is hashed as FC FF FF FF.
  const uint32_t p = static_cast<uint32_t>(in.p);
  for (int i = 0; i < 4; i++) h.push_back(static_cast<char>(p >> (8 * i)));
  h.append(in.id);
  if (in.revision >= 4 && !in.encrypt_metadata) h.append("\xFF\xFF\xFF\xFF");
  std::string d = Md5(h);
  const size_t m = std::min<size_t>(n, 16);
  if (in.revision >= 3) {
    for (int i = 0; i < 50; i++) d = Md5(std::string_view(d).substr(0, m));
  }
  std::string key = d.substr(0, m);
  key.resize(n, '\0');
  return key;
}

bool UserKeyMatches(const KeyInputs& in, std::string_view key) {
  if (in.revision == 2) {
    return in.u.size() >= 32 && Rc4(key, kPadding) == in.u.substr(0, 32);
  }
  if (in.u.size() < 16) return false;
  std::string check = Rc4Rounds(key, Md5(std::string(kPadding) + std::string(in.id)), false);
  // From revision 3 on only the first 16 bytes of /U carry the check value; the rest is filler and
  // is not compared.
  return std::string_view(check).substr(0, 16) == in.u.substr(0, 16);
}

// The key when `password` (cut to 127 bytes) is the user or the owner password.
base::Result<std::string> KeyR5R6For(const KeyInputs& in, std::string_view password) {
  const std::string_view pw = password.substr(0, 127);
  const std::string_view u48 = in.u.substr(0, 48);
  std::string intermediate;
  std::string_view encrypted;
  // /U and /O are each a 32-byte hash, an 8-byte salt for checking and an 8-byte salt for the key.
  // The owner hashes also take in the 48 bytes of /U. KeyR5R6 checks both sizes beforehand, as
  // substr throws when it starts past the end.
  if (HashR6(pw, in.u.substr(32, 8), {}, in.revision) == in.u.substr(0, 32)) {
    intermediate = HashR6(pw, in.u.substr(40, 8), {}, in.revision);
    encrypted = in.ue;
  } else if (HashR6(pw, in.o.substr(32, 8), u48, in.revision) == in.o.substr(0, 32)) {
    intermediate = HashR6(pw, in.o.substr(40, 8), u48, in.revision);
    encrypted = in.oe;
  } else {
    return ErrPassword;
  }
  if (encrypted.size() < 32) return base::Error::New("crypt: /UE or /OE too short");
  return AesCbc(intermediate, std::string(16, '\0'), encrypted.substr(0, 32), false);
}

}  // namespace

base::Result<std::string> KeyR2to4(const KeyInputs& in, size_t n) {
  if (in.o.size() < 32) return base::Error::New("crypt: /O too short");
  std::string key = UserKey(in, PadPassword(in.password), n);
  if (UserKeyMatches(in, key)) return key;

  std::string d = Md5(PadPassword(in.password));
  if (in.revision >= 3) {
    // Hashes the whole digest each time, unlike UserKey, which cuts it to the key length.
    for (int i = 0; i < 50; i++) d = Md5(d);
  }
  const std::string rc4_key = d.substr(0, std::min<size_t>(n, 16));
  std::string o(in.o.substr(0, 32));
  // Counting down undoes the twenty passes in reverse order. The result is already 32 bytes, so
  // PadPassword leaves it unchanged.
  std::string user = in.revision == 2 ? Rc4(rc4_key, o) : Rc4Rounds(rc4_key, o, true);
  key = UserKey(in, PadPassword(user), n);
  if (UserKeyMatches(in, key)) return key;
  return ErrPassword;
}

base::Result<std::string> KeyR5R6(const KeyInputs& in) {
  if (in.u.size() < 48 || in.o.size() < 48) {
    return base::Error::New("crypt: /U or /O too short for AES-256");
  }
  const std::string prepared = SaslPrep(in.password);
  base::Result<std::string> key = KeyR5R6For(in, prepared);
  // Some writers hashed the password as typed, without preparing it.
  if (!key.ok() && key.error() == ErrPassword && prepared != in.password) {
    key = KeyR5R6For(in, in.password);
  }
  return key;
}

}  // namespace tavry::pdfrender::crypt::internal
