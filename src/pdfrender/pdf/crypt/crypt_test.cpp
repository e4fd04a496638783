#include "pdfrender/pdf/crypt/crypt.h"

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace tavry::pdfrender::crypt {
namespace {

using obj::Object;

std::string Hex(std::string_view s) { return base::Hex(base::Bytes(s)); }

TEST(CryptPrimitivesTest, KnownVectors) {
  EXPECT_EQ(Hex(internal::Rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
  EXPECT_EQ(Hex(internal::Rc4("Secret", "Attack at dawn")), "45a01f645fc35b383552544b9bf5");
  EXPECT_EQ(Hex(internal::Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace tavry::pdfrender::crypt
namespace tavry::pdfrender::crypt {
TEST(CryptDebug, V4) {
  auto d = std::make_shared<obj::Dict>();
  auto hex = [](const char* h) {
    auto b = *base::FromHex(h);
    return Object::String(std::string(b.begin(), b.end()));
  };
  d->Set("Filter", Object::Name("Standard"));
  d->Set("V", Object::Int(2));
  d->Set("R", Object::Int(4));
  d->Set("Length", Object::Int(128));
  d->Set("P", Object::Int(-4));
  d->Set("O", hex("36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b"));
  d->Set("U", hex("32c27288b9ec6a4fab94e6188828595c0122456a91bae5134273a6db134c87c4"));
  auto id = *base::FromHex("66d36a30a97e0f16f39955c6221e0c2a");
  auto h = Handler::New(d.get(), std::string(id.begin(), id.end()), "");
  EXPECT_TRUE(h.ok()) << h.error().Text();
}
}  // namespace tavry::pdfrender::crypt
