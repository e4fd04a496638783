// Many threads reading one document at once, as page workers do: every object, every stream and
// every page's content, each equal to what one thread reads alone. Run under -fsanitize=thread
// to check the locking.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/pdf/filter/oracle_test_util.h"

namespace tavry::pdfrender::doc {
namespace {

namespace t = ::tavry::pdfrender::testing;

// What one reader sees of the file: each object's kind, each stream's decoded bytes, each page's
// content.
std::vector<std::string> ReadAll(const xref::File& f, const Doc& d, size_t start) {
  std::vector<uint32_t> nums = f.KnownNumbers();
  std::vector<std::string> out(nums.size() + d.Pages().size());
  for (size_t k = 0; k < nums.size(); k++) {
    const size_t i = (k + start) % nums.size();
    base::Result<obj::Object> o = f.Get({nums[i], 0});
    if (!o.ok()) continue;
    out[i] = std::string(obj::ToString(o->kind()));
    if (auto [s, ok] = o->Stream(); ok) out[i] += f.Decode(*s).bytes;
  }
  for (size_t p = 0; p < d.Pages().size(); p++) out[nums.size() + p] = d.Content(d.Pages()[p]);
  return out;
}

TEST(ConcurrencyTest, SixteenThreadsReadEveryObject) {
  std::optional<std::filesystem::path> dir = t::Fixtures("pdf/qpdf-qtest");
  if (!dir) GTEST_SKIP() << "fixture folder pdf/qpdf-qtest is absent";
  for (const char* name : {"c-object-streams.pdf", "V4-aes.pdf", "leading-junk.pdf"}) {
    SCOPED_TRACE(name);
    const std::string data = t::ReadFile(*dir / name);
    auto open = [&] {
      base::Result<std::unique_ptr<xref::File>> f = xref::File::Open(data);
      EXPECT_TRUE(f.ok());
      return std::move(f).value();
    };
    std::unique_ptr<xref::File> alone = open(), shared = open();
    base::Result<std::unique_ptr<Doc>> d1 = Doc::Open(*alone), d2 = Doc::Open(*shared);
    ASSERT_TRUE(d1.ok() && d2.ok());
    const std::vector<std::string> want = ReadAll(*alone, **d1, 0);
    std::atomic<int> differ = 0;
    {
      std::vector<std::jthread> threads;
      for (size_t i = 0; i < 16; i++) {
        threads.emplace_back([&, i] {
          if (ReadAll(*shared, **d2, i * 7) != want) differ++;
        });
      }
    }
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
}  // namespace tavry::pdfrender::doc
