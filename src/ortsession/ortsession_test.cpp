/*
 * Exercises Session, Tensors and Binding against an ONNX Runtime library and model files whose
 * locations are compiled in as macros. A process keeps the outcome of its first load, so the tests
 * share one library, and the two that need a load to fail run in a child process. Most others open
 * a model with OpenOk, wrap vectors with a Tensors object, run, and compare the output with
 * numbers that can be worked out by hand.
 */
#include "ortsession/ortsession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "ortsession/convert.h"
#include "ortsession/internal/runtime.h"
#include "ortsession/tensors.h"

namespace tavry::ortsession {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

const std::string kLib = TAVRY_ONNXRUNTIME_LIB;
std::string Model(const char* name) { return std::string(TAVRY_TEST_MODELS) + "/" + name; }

// Reports a failed Open with ADD_FAILURE, since the fatal macros need a void function, and returns
// null. A test that goes on to use the session must therefore assert that it is not null.
std::unique_ptr<Session> OpenOk(const std::string& path, const Signature* sig = nullptr,
                                int threads = 1, bool prepack = true) {
  auto s = Session::Open(path, kLib, threads, sig, prepack, false);
  if (!s.ok()) ADD_FAILURE() << s.error().Text();
  return s.ok() ? std::move(s).value() : nullptr;
}

// In a process of its own, since the first outcome is kept for the life of the process.
TEST(OrtSessionDeathTest, AFailedFirstLoadStays) {
  // In this style the child starts the test binary afresh, so it has no runtime loaded, whatever
  // earlier tests did in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The second Open names a good library and must fail all the same. The child's exit code carries
  // the verdict, and _Exit leaves without running static destructors.
  EXPECT_EXIT(
      {
        auto bad = Session::Open(Model("plain.ort"), "/nonexistent/libonnxruntime.so", 1, nullptr,
                                 true, false);
        auto good = Session::Open(Model("plain.ort"), kLib, 1, nullptr, true, false);
        bool ok = !bad.ok() && bad.error().Text().rfind("ortsession: ", 0) == 0 && !good.ok() &&
                  good.error().Text().rfind("ortsession: ", 0) == 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OrtSessionDeathTest, AnOlderLibraryIsRefusedBeforeAnyCallThroughIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 0 needs the exact message, so a crash or a different load error in the child fails the
  // test as well.
  EXPECT_EXIT(
      {
        auto old = Session::Open(Model("plain.ort"), TAVRY_OLD_RUNTIME, 1, nullptr, true, false);
        std::_Exit(!old.ok() &&
                           old.error().Text() == "ortsession: ONNX Runtime 1.10.0 offers no API 29"
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OrtSessionTest, MetadataAndClose) {
  auto s = OpenOk(Model("metadata.ort"));
  ASSERT_NE(s, nullptr);
  auto meta = s->Metadata();
  ASSERT_TRUE(meta.has_value());
  // ElementsAre can rely on the order because std::map sorts its keys: charset comes before
  // feature_size.
  EXPECT_THAT(*meta, ElementsAre(Pair("charset", "abc"), Pair("feature_size", "80")));
  EXPECT_TRUE(s->Close().ok());
  EXPECT_FALSE(s->Metadata().has_value());
  EXPECT_TRUE(s->Close().ok());

  auto plain = OpenOk(Model("plain.ort"));
  ASSERT_NE(plain, nullptr);
  auto none = plain->Metadata();
  // Asserted before the content, to tell an empty map from the nullopt that a closed session
  // gives.
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

TEST(OrtSessionTest, OptionCalls) {
  struct Case {
    int threads;
    bool prepack;
    std::vector<std::string> calls;
  };
  const std::string direct = "entry session.use_ort_model_bytes_directly=1";
  const std::string init = "entry session.use_ort_model_bytes_for_initializers=1";
  // Thread counts 0 and -3 both expect "intra 1" because Open clamps them. Only the case without
  // prepacking has a sixth call, and the arena is off throughout because OpenOk passes false.
  const Case cases[] = {
      {1, true, {"intra 1", "inter 1", "arena off", direct, init}},
      {4,
       false,
       {"intra 4", "inter 1", "arena off", direct, init, "entry session.disable_prepacking=1"}},
      {0, true, {"intra 1", "inter 1", "arena off", direct, init}},
      {-3, true, {"intra 1", "inter 1", "arena off", direct, init}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    // The recorder writes through this pointer during the Open, so it is reset to null before
    // calls leaves scope.
    internal::RecordOptionCalls(&calls);
    auto s = OpenOk(Model("plain.ort"), nullptr, c.threads, c.prepack);
    internal::RecordOptionCalls(nullptr);
    EXPECT_EQ(calls, c.calls) << c.threads << " " << c.prepack;
  }
}

TEST(OrtSessionTest, DescribedValues) {
  auto described = OpenOk(Model("plain.ort"));
  ASSERT_NE(described, nullptr);
  ASSERT_EQ(described->Inputs().size(), 1u);
  const ValueInfo& in = described->Inputs()[0];
  EXPECT_EQ(in.name, "x");
  EXPECT_EQ(in.kind, ONNX_TYPE_TENSOR);
  EXPECT_EQ(in.element, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  // The first dimension is free and reads as -1, the second is fixed at 4.
  EXPECT_THAT(in.shape, ElementsAre(-1, 4));
  EXPECT_EQ(described->Outputs()[0].name, "y");

  Signature sig{{"x"}, {"y"}};
  auto named = OpenOk(Model("plain.ort"), &sig);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->Inputs()[0].name, "x");
  // The same model gave a kind and a shape above; with a signature only the name is copied.
  EXPECT_EQ(named->Inputs()[0].kind, ONNX_TYPE_UNKNOWN);
  EXPECT_THAT(named->Inputs()[0].shape, IsEmpty());

  // The output y exists, so it is the input name alone that makes this Open fail.
  Signature wrong{{"nothing"}, {"y"}};
  EXPECT_FALSE(Session::Open(Model("plain.ort"), kLib, 1, &wrong, true, false).ok());
}

TEST(OrtSessionTest, RunsTheMatrixModel) {
  auto s = OpenOk(Model("matrix.ort"));
  ASSERT_NE(s, nullptr);
  std::vector<float> x = {1, 2, 3, 4, 5, 6};
  Tensors t;
  auto in = t.In(std::span<const float>(x), {2, 3});
  ASSERT_TRUE(in.ok()) << in.error().Text();
  const OrtValue* inputs[] = {*in};
  // A null slot asks ONNX Runtime to allocate the output.
  OrtValue* outputs[] = {nullptr};
  auto ran = s->Run(inputs, outputs);
  ASSERT_TRUE(ran.ok()) << ran.error().Text();
  // Nothing else would release the output the run allocated.
  t.Adopt(outputs);
  auto info = Describe(outputs[0]);
  ASSERT_TRUE(info.ok() && info->has_value());
  EXPECT_EQ((*info)->element, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  EXPECT_THAT((*info)->shape, ElementsAre(2, 2));
  // The first row of x, [1 2 3], gives 1*1 + 2*3 + 3*5 = 22 and 1*2 + 2*4 + 3*6 = 28; the second,
  // [4 5 6], gives 4 + 15 + 30 = 49 and 8 + 20 + 36 = 64.
  auto y = DataOf<float>(outputs[0]);
  ASSERT_TRUE(y.ok()) << y.error().Text();
  // x · W with W = [[1, 2], [3, 4], [5, 6]].
  EXPECT_THAT(std::vector<float>(y->begin(), y->end()), ElementsAre(22, 28, 49, 64));
  // The output holds floats, so a request for int64_t must fail instead of reinterpreting the
  // bytes.
  EXPECT_FALSE(DataOf<int64_t>(outputs[0]).ok());
  ASSERT_TRUE(s->Close().ok());
  EXPECT_FALSE(s->Run(inputs, outputs).ok());
}

// Asked for its first output only, a run of a four-output model writes that one and nothing past.
TEST(OrtSessionTest, RunsTheFirstOutputsAskedFor) {
  auto s = OpenOk(Model("kinds.ort"));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Outputs().size(), 4u);
  Tensors t;
  std::vector<float> a = {1.5f, 2};
  std::vector<int32_t> b = {3, 4};
  const OrtValue* inputs[] = {*t.In(std::span<const float>(a), {2}),
                              *t.In(std::span<const int32_t>(b), {2})};
  OrtValue* outputs[] = {nullptr, nullptr, nullptr, nullptr};  // a run that went past fills them
  // The array has four slots but the span covers one, so Run passes a count of 1.
  auto ran = s->Run(inputs, std::span<OrtValue*>(outputs, 1));
  ASSERT_TRUE(ran.ok()) << ran.error().Text();
  // All four slots are offered: nulls are skipped, and one filled by mistake would still be
  // released.
  t.Adopt(outputs);
  EXPECT_THAT(outputs, ElementsAre(::testing::NotNull(), nullptr, nullptr, nullptr));
  auto f = DataOf<float>(outputs[0]);
  ASSERT_TRUE(f.ok());
  EXPECT_THAT(std::vector<float>(f->begin(), f->end()), ElementsAre(3, 4));
}

// A shape that does not hold exactly the data is refused before ONNX Runtime could read past it.
TEST(OrtSessionTest, TensorsHoldExactlyTheirShape) {
  // Tensors needs a loaded runtime; this Open provides it even when the test runs alone.
  auto warm = OpenOk(Model("plain.ort"));
  std::vector<float> six(6);
  struct Case {
    std::vector<int64_t> shape;
    const char* error;  // null: made
  };
  // The two counts of -1 have different causes: one shape has a negative dimension, the other's
  // product 2^40 * 2^40 = 2^80 does not fit int64. An empty shape is a scalar and holds 1 value.
  const Case cases[] = {
      {{2, 3}, nullptr},
      {{6}, nullptr},
      {{2, 4}, "shape [2 4] holds 8 values, the data 6"},
      {{-1, 6}, "shape [-1 6] holds -1 values, the data 6"},
      {{1LL << 40, 1LL << 40}, "shape [1099511627776 1099511627776] holds -1 values, the data 6"},
      {{}, "shape [] holds 1 values, the data 6"},
  };
  Tensors t;
  for (const Case& c : cases) {
    auto v = t.Out(std::span<float>(six), c.shape);
    if (c.error == nullptr) {
      EXPECT_TRUE(v.ok()) << v.error().Text();
    } else {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error().Text(), c.error);
    }
  }
  // A null value counts as "not a tensor", which is an empty optional and no error.
  auto none = Describe(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(OrtSessionTest, RunsWithABinding) {
  auto s = OpenOk(Model("matrix.ort"));
  ASSERT_NE(s, nullptr);
  auto b = s->Bind();
  ASSERT_TRUE(b.ok()) << b.error().Text();
  Tensors t;
  // y starts at -1, which appears nowhere in the expected result, so elements the run left
  // unwritten would show.
  std::vector<float> x = {1, 0, 0, 0, 1, 0}, y(4, -1);
  ASSERT_TRUE((*b)->Input("x", *t.In(std::span<const float>(x), {2, 3})).ok());
  EXPECT_FALSE((*b)->Input("nothing", *t.In(std::span<const float>(x), {2, 3})).ok());
  ASSERT_TRUE((*b)->Output("y", *t.Out(std::span<float>(y), {2, 2})).ok());
  ASSERT_TRUE(s->Run(**b).ok());
  EXPECT_THAT(y, ElementsAre(1, 2, 3, 4));  // the rows of W the unit rows pick

  // The same input again, the output now allocated by ONNX Runtime at the run.
  (*b)->Clear();
  // Row [0 0 1] picks the third row of W, 5 6; row [1 1 1] sums the columns, 1 + 3 + 5 = 9 and 2 +
  // 4 + 6 = 12.
  x = {0, 0, 1, 1, 1, 1};
  ASSERT_TRUE((*b)->Input("x", *t.In(std::span<const float>(x), {2, 3})).ok());
  ASSERT_TRUE((*b)->OutputOnCpu("y").ok());
  ASSERT_TRUE(s->Run(**b).ok());
  auto outs = (*b)->Outputs(t);
  ASSERT_TRUE(outs.ok()) << outs.error().Text();
  ASSERT_EQ(outs->size(), 1u);
  auto got = DataOf<float>((*outs)[0]);
  ASSERT_TRUE(got.ok());
  EXPECT_THAT(std::vector<float>(got->begin(), got->end()), ElementsAre(5, 6, 9, 12));

  // The binding object is still there after Close; running it, adding to it and making a new one
  // must each fail.
  ASSERT_TRUE(s->Close().ok());
  EXPECT_FALSE(s->Run(**b).ok());
  EXPECT_FALSE((*b)->OutputOnCpu("y").ok());
  EXPECT_FALSE(s->Bind().ok());
}

// Resident memory of this process, from /proc.
int64_t ResidentBytes() {
  // The first two fields are total and resident size in pages, so the first is read only to get
  // past it. With 4096-byte pages, 2560 resident pages make 10 MiB.
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(OrtSessionTest, TheMappedTableStaysOutOfTheHeap) {
  auto warm = OpenOk(Model("plain.ort"));  // the library and environment are loaded already
  int64_t before = ResidentBytes();
  auto s = OpenOk(Model("table.ort"));
  ASSERT_NE(s, nullptr);
  // Measured before the run, which brings in pages of its own. Mapped pages count once touched, so
  // an Open that read through the whole file would also exceed the limit.
  int64_t grown = ResidentBytes() - before;
  EXPECT_LT(grown, 10 << 20) << "opening the 100 MB model made " << grown << " bytes resident";

  Tensors t;
  std::vector<int64_t> ids = {7, 24999};
  const OrtValue* inputs[] = {*t.In(std::span<const int64_t>(ids), {2})};
  OrtValue* outputs[] = {nullptr};
  ASSERT_TRUE(s->Run(inputs, outputs).ok());
  t.Adopt(outputs);
  auto rows = DataOf<float>(outputs[0]);
  ASSERT_TRUE(rows.ok());
  // Two ids with 1000 columns each, row after row, so index 1000 starts the second id. The checked
  // entries follow id / 2 + column: 24999 / 2 = 12499.5.
  ASSERT_EQ(rows->size(), 2000u);
  EXPECT_EQ((*rows)[0], 3.5f);          // T[7][0] = 7 / 2
  EXPECT_EQ((*rows)[999], 3.5f + 999);  // T[7][999]
  EXPECT_EQ((*rows)[1000], 12499.5f);   // T[24999][0]
}

TEST(OrtSessionTest, FileFailures) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir[] = "/tmp/ortsession-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string empty = std::string(dir) + "/empty.ort";
  std::string junk = std::string(dir) + "/junk.ort";
  std::ofstream(empty).close();
  std::ofstream(junk) << "not a model at all";

  auto e = Session::Open(empty, kLib, 1, nullptr, true, false);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().Text(), "ortsession: empty model file");
  auto missing = Session::Open(std::string(dir) + "/none.ort", kLib, 1, nullptr, true, false);
  ASSERT_FALSE(missing.ok());
  // The kind of error must survive, so that a caller can tell a missing file from a rejected
  // model.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
  // The junk file is not empty, so it gets mapped and ONNX Runtime itself has to refuse it.
  EXPECT_FALSE(Session::Open(junk, kLib, 1, nullptr, true, false).ok());
  Signature sig{{"x"}, {"y"}};
  // A signature makes no difference, as the session is created before any name is checked.
  EXPECT_FALSE(Session::Open(junk, kLib, 1, &sig, true, false).ok());
  EXPECT_FALSE(SaveOrtFormat(junk, std::string(dir) + "/out.ort", kLib).ok());
  // rmdir removes only an empty directory, so the files go first.
  unlink(empty.c_str());
  unlink(junk.c_str());
  rmdir(dir);
  TrimHeap();
}

}  // namespace
}  // namespace tavry::ortsession
