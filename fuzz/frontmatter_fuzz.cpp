// Arbitrary note texts through the front-matter reader and writer. Input: the note, then a key, a
// value text and a value built from the bytes that follow (FuzzedDataProvider).
//
// Checks: nothing crashes; Split and Emit give back every text byte for byte and the entry lines
// read back the same; whatever With, Set and Without write splits back into exactly the entries
// written, so no value adds a key or a line, and the body stays as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"

namespace {

using namespace tavry::frontmatter;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The text a value reads back with when written from memory: a bool's spelling lower-cased, an
// empty value or a list inside a list as "".
std::string ReadBackText(const Value& v) {
  if (v.kind == Kind::kEmpty || v.kind == Kind::kList) return "";
  Value typed = Scalar(v.text);
  return v.kind == Kind::kBool && typed.kind == Kind::kBool ? typed.text : v.text;
}

Value MakeScalar(FuzzedDataProvider& in) {
  auto kind = static_cast<Kind>(in.ConsumeIntegralInRange<int>(0, 7));
  return Value{kind, in.ConsumeRandomLengthString(64), {}};
}

// The keys of the entries, in order: one per line for keyless lines, one per key entry.
std::vector<std::string> Keys(const Block& b) {
  std::vector<std::string> keys;
  for (const Entry& e : b.Entries()) keys.push_back(e.key);
  return keys;
}

// `edited` written with `body` reads back as the same entries in the same order, the same body,
// and `key` (when not empty) with a value as it was written.
void CheckWritten(const Block& edited, std::string_view body, std::string_view key,
                  const Value* written) {
  std::string out = edited.Emit(body);
  auto [again, again_body] = Split(out);
  Check(again.present() && again_body == body);
  Check(Keys(again) == Keys(edited));
  if (written == nullptr) return;
  std::optional<Entry> e = again.Lookup(key);
  Check(e.has_value() && !e->opaque);
  if (written->kind != Kind::kList) {
    Check(e->value.text == ReadBackText(*written));
    return;
  }
  Check(e->value.kind == Kind::kList && e->value.items.size() == written->items.size());
  for (size_t i = 0; i < written->items.size(); i++) {
    Check(e->value.items[i].text == ReadBackText(written->items[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string text = in.ConsumeRandomLengthString(1 << 16);
  auto [block, body] = Split(text);
  Check(block.Emit(body) == text);
  std::optional<Block> inner = ParseInner(block.Inner());
  Check(inner.has_value() && inner->Inner() == block.Inner());

  std::string key = in.ConsumeRandomLengthString(32);
  if (!KeyOK(key)) key = "k";
  std::string value_text = in.ConsumeRandomLengthString(64);
  auto with = block.With(key, value_text);
  if (with.ok()) {
    CheckWritten(*with, body, key, nullptr);
    Check(with->Get(key).has_value());
  } else {
    Check(value_text.find_first_of("\r\n") != std::string::npos);
  }

  Value value = MakeScalar(in);
  if (value.kind == Kind::kList) {
    for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; n--) value.items.push_back(MakeScalar(in));
  }
  Block set = block.Set(Entry{key, value, false, ""});
  CheckWritten(set, body, key, &value);
  Check(SpellScalar(value).find('\n') == std::string::npos);

  Block without = set.Without(key);
  CheckWritten(without, body, "", nullptr);
  for (const Entry& e : without.Entries()) Check(e.key != key);
  return 0;
}
