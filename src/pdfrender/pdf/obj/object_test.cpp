/*
 * Pins down the value type that the parser builds and the xref code reads. The typed accessors
 * return a value paired with a flag that says whether the kind matched, and a mismatch is an
 * ordinary answer, not a failure. The tests build objects through the static factories and compare
 * whole pairs, so what comes back on a mismatch is checked too. The last two tests cover
 * dictionary order and the sharing of name bytes by address.
 */
#include "pdfrender/pdf/obj/object.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavry::pdfrender::obj {
namespace {

TEST(ObjectTest, AccessorsOfTheWrongKind) {
  Object null;
  EXPECT_EQ(null.kind(), Kind::kNull);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Bool(), std::pair(false, false));
  EXPECT_EQ(null.Int(), std::pair(int64_t{0}, false));
  EXPECT_EQ(null.Number(), std::pair(0.0, false));
  EXPECT_EQ(null.Name(), std::pair(std::string_view(), false));
  EXPECT_EQ(null.Str(), std::pair(std::string_view(), false));
  EXPECT_FALSE(null.Array().second);
  EXPECT_TRUE(null.Array().first.empty());
  EXPECT_EQ(null.Dict(), std::pair(static_cast<Dict*>(nullptr), false));
  EXPECT_EQ(null.Stream(), std::pair(static_cast<Stream*>(nullptr), false));
  EXPECT_EQ(null.Ref(), std::pair(Ref{}, false));

  // The first half can be meaningful-looking even on a mismatch: an integer 5 gives true here,
  // with a false flag. Code that depends on the kind must test the second half.
  EXPECT_EQ(Object::Int(5).Bool(), std::pair(true, false));
  EXPECT_EQ(Object::String("\x01").Bool(), std::pair(false, false));
  EXPECT_EQ(Object::MakeRef(1, 0).Bool(), std::pair(true, false));
  EXPECT_EQ(Object::Bool(true).Bool(), std::pair(true, true));
  // Strings and names answer each other's accessor with their bytes and a false flag;
  // File::SetupCrypt reads the file ID this way.
  EXPECT_EQ(Object::String("abc").Name(), std::pair(std::string_view("abc"), false));
  EXPECT_EQ(Object::Name("abc").Str(), std::pair(std::string_view("abc"), false));
  EXPECT_EQ(Object::Name("abc").Name(), std::pair(std::string_view("abc"), true));
}

TEST(ObjectTest, Numbers) {
  // Reals are cut toward zero. -2^63 is refused although int64_t could hold it, while the next
  // double toward zero, 1024 away, passes.
  struct Case {
    Object in;
    int64_t want;
    bool ok;
  } cases[] = {
      {Object::Real(3.9), 3, true},
      {Object::Real(-3.9), -3, true},
      {Object::Real(1e19), 0, false},
      {Object::Real(-9223372036854775808.0), 0, false},
      {Object::Real(9223372036854775808.0), 0, false},
      {Object::Real(-9223372036854774784.0), -9223372036854774784, true},
      {Object::Real(NAN), 0, false},
      {Object::Real(-INFINITY), 0, false},
      {Object::Int(-42), -42, true},
      {Object::Name("5"), 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in.Int(), std::pair(c.want, c.ok));
  // 2^53 + 1 has no double of its own and rounds to 2^53, yet the flag stays true: the conversion
  // may lose precision.
  EXPECT_EQ(Object::Int(9007199254740993).Number(), std::pair(9007199254740992.0, true));
  EXPECT_EQ(Object::Real(2.5).Number(), std::pair(2.5, true));
  EXPECT_EQ(Object::Bool(true).Number(), std::pair(0.0, false));
}

TEST(ObjectTest, CompoundsAndRefs) {
  auto dict = std::make_shared<Dict>();
  dict->Set("A", Object::Int(1));
  auto stream = std::make_shared<Stream>();
  stream->dict = dict;
  Object s = Object::StreamOf(stream);
  EXPECT_EQ(s.Dict(), std::pair(dict.get(), true));
  EXPECT_EQ(s.Stream(), std::pair(stream.get(), true));
  EXPECT_EQ(stream->length, -1);
  Object d = Object::DictOf(dict);
  EXPECT_EQ(d.Stream(), std::pair(static_cast<Stream*>(nullptr), false));
  EXPECT_EQ(d.SharedDict(), dict);

  Object a = Object::ArrayOf({Object::Int(1), Object()});
  auto [elems, ok] = a.Array();
  EXPECT_TRUE(ok);
  EXPECT_EQ(elems.size(), 2u);

  EXPECT_EQ(Object::MakeRef(12, 0).Ref(), std::pair(Ref{12, 0}, true));
  EXPECT_EQ(Object::MakeRef(uint64_t{1} << 31, 65535).Ref(), std::pair(Ref{1u << 31, 65535}, true));
  EXPECT_EQ((Ref{12, 0}).String(), "12 0 R");
  EXPECT_EQ(ToString(Kind::kStream), "stream");
  EXPECT_EQ(ToString(Kind::kRef), "ref");
}

TEST(ObjectTest, DictKeepsOrderAndFirstPosition) {
  Dict d;
  d.Set("A", Object::Int(1));
  d.Set("B", Object::Int(2));
  // Setting "A" again replaces the value in slot 0 and adds no entry, so "C" lands at index 2.
  d.Set("A", Object::Int(3));
  EXPECT_EQ(d.Len(), 2u);
  EXPECT_EQ(d.At(0).first, "A");
  EXPECT_EQ(d.Get("A").Int().first, 3);
  d.Set("C", Object::Int(4));
  EXPECT_EQ(d.At(2).first, "C");
  EXPECT_TRUE(d.Get("Z").IsNull());
  EXPECT_FALSE(d.Has("Z"));

  // The free functions take a null dictionary as an empty one, which lets callers chain them onto
  // a failed Dict().
  const Dict* absent = nullptr;
  EXPECT_TRUE(Get(absent, "A").IsNull());
  EXPECT_FALSE(Has(absent, "A"));
  EXPECT_EQ(Len(absent), 0u);
}

TEST(ObjectTest, CommonNamesShareOneCopy) {
  EXPECT_EQ(Intern("Type").get(), Intern(std::string("Type")).get());
  EXPECT_EQ(Intern("E").get(), Intern("E").get());
  // Names outside the common set get separate copies, so equal addresses prove equal names but
  // different addresses prove nothing.
  EXPECT_NE(Intern("NotCommon").get(), Intern("NotCommon").get());
  EXPECT_EQ(*Intern("NotCommon"), "NotCommon");
  EXPECT_EQ(Object::Name("Identity-H").Name().first.data(), Intern("Identity-H")->data());
}

}  // namespace
}  // namespace tavry::pdfrender::obj
