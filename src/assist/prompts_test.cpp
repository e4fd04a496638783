#include "assist/prompts.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/sha256.h"

namespace tavry::assist {
namespace {

// Devices relay only prompts they know byte for byte: a prompt that changes here must instead
// become a new task.
TEST(PromptsTest, FrozenBytes) {
  struct Case {
    const char* name;
    const char* sha256;
  } cases[] = {
      {"answer", "b18b94d898645cea3424609ce2fce0473bfc0656737f4ecdd4bba8ce6d52bf35"},
      {"catchup", "62aacca037b43e2c6ace6341405c88fc36e90f40122a2965d6c19d74c6d14c2c"},
      {"cleanup", "72240922949447cd6f6b7a0dda0986cc6044087c295e4e8a089375574351e605"},
      {"cleanup+tasks", "7b9d9d8b3478aac77ba28c91854db32305e79a6f7bbb76e0045767a8e1149288"},
  };
  for (const Case& c : cases) {
    std::string_view prompt = Prompt(c.name);
    base::Sha256 h;
    h.Update(prompt);
    EXPECT_EQ(base::Hex(h.Final()), c.sha256) << c.name;
  }
  EXPECT_TRUE(Prompt("other").empty());
}

}  // namespace
}  // namespace tavry::assist
