/*
 * Drives Fetcher against FakeHosts in a temporary directory and checks the files left on disk as
 * well as the returned values. Every test but WaitTextsInOrder starts from a Bench, sets faults or
 * conditions on it, and calls Ensure, Have, Judge or Remaining. The fake's request log shows what
 * was asked for and from which byte, and the FilesHashed counter shows when contents were read
 * again.
 */
#include "modelfetch/fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/fs.h"
#include "modelfetch/fake_host_test_util.h"
#include "modelfetch/internal/verified.h"

namespace tavry::modelfetch {
namespace {

using ::testing::HasSubstr;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/tavry-modelfetch-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer and not a literal.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { (void)base::RemoveAll(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes) {
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the next
  // call sees the bytes.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// A failed read gives an empty string, so a comparison with real content fails as an ordinary
// expectation.
std::string ReadBytes(const std::string& path) {
  auto got = base::ReadFile(path);
  return got.ok() ? got.value() : std::string();
}

// The tests use -1 to assert that a file does not exist.
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

constexpr int64_t kMiB = int64_t{1} << 20;

// One model of two files on host "h1", delivered into a private models directory.
struct Bench {
  // Declared before folder, whose initialiser reads its path.
  TempDir dir;
  std::shared_ptr<FakeHosts> hosts = std::make_shared<FakeHosts>();
  // Not a multiple of the fake's 64 KiB piece: 48 full pieces and a last one of 123 bytes.
  std::string big = RandomBytes(3 * kMiB + 123, 1);
  std::string small = RandomBytes(4000, 2);
  Spec spec{"m",
            {{"model.ort", Sha256Hex(big), static_cast<int64_t>(big.size())},
             {"tokenizer.json", Sha256Hex(small), static_cast<int64_t>(small.size())}}};
  std::string folder = dir.path() + "/m";

  Bench() {
    hosts->Put("h1", "m", "model.ort", big);
    hosts->Put("h1", "m", "tokenizer.json", small);
  }
  // Sets no conditions, so nothing is judged and Ensure goes ahead even without allow; tests that
  // need a verdict add them to the result.
  Fetcher Make(std::vector<std::string> host_names = {"h1"}) const {
    return Fetcher{.dir = dir.path(), .hosts = std::move(host_names), .client = hosts};
  }
  // HEAD requests are left out, so the count tells how often a download of the file was started.
  std::vector<Served> GetsOf(const std::string& file) const {
    std::vector<Served> out;
    for (const Served& s : hosts->Requests()) {
      if (s.method == "GET" && s.url.ends_with("/" + file)) out.push_back(s);
    }
    return out;
  }
};

// State of the big file's partial when Ensure starts: absent, its first 1000 bytes, the whole file
// plus 4 stray bytes, or the whole file.
enum class Before { kNothing, kPrefix, kLonger, kComplete };

struct ServerCase {
  const char* name;
  Fault fault;
  int64_t cut_after;
  Before before;
  const char* error;                // empty: delivered
  // 0 differs from -1: after a wrong digest the partial is still there, but emptied.
  int64_t partial_after;            // -1: no partial left
  // {"bytes=1000-", ""} means that the ranged answer was of no use and the file was requested
  // again from the start. An empty list means no GET at all, as for a complete partial.
  std::vector<std::string> ranges;  // the Range header of each GET of the big file
};

TEST(FetcherTest, ServerBehaviours) {
  const std::vector<ServerCase> cases = {
      {"normal", Fault::kNone, 0, Before::kNothing, "", -1, {""}},
      {"resumed", Fault::kNone, 0, Before::kPrefix, "", -1, {"bytes=1000-"}},
      {"no range", Fault::kNoRange, 0, Before::kPrefix, "", -1, {"bytes=1000-", ""}},
      {"416", Fault::k416, 0, Before::kPrefix, "", -1, {"bytes=1000-", ""}},
      {"range elsewhere", Fault::kWrongRange, 0, Before::kPrefix, "", -1, {"bytes=1000-", ""}},
      {"extra byte",
       Fault::kExtraByte,
       0,
       Before::kNothing,
       "larger than the artifact declares",
       0,
       {""}},
      {"flipped byte", Fault::kFlipByte, 0, Before::kNothing, "digest ", 0, {""}},
      {"cut",
       Fault::kCutAfter,
       2 * kMiB + 7,
       Before::kNothing,
       "transfer closed",
       2 * kMiB + 7,
       {""}},
      {"longer partial", Fault::kNone, 0, Before::kLonger, "", -1, {""}},
      {"complete partial", Fault::kNone, 0, Before::kComplete, "", -1, {}},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Bench per row, so no file, fault or logged request carries over.
    Bench b;
    b.hosts->SetFault("h1", c.fault, c.cut_after);
    // Ensure would make the folder itself, but the partial has to be planted before that.
    ASSERT_TRUE(base::MakeDirs(b.folder, 0755).ok());
    std::string partial = b.folder + "/model.ort.partial";
    if (c.before == Before::kPrefix) WriteBytes(partial, b.big.substr(0, 1000));
    if (c.before == Before::kLonger) WriteBytes(partial, b.big + "junk");
    if (c.before == Before::kComplete) WriteBytes(partial, b.big);
    auto got = b.Make().Ensure({}, b.spec, false);
    std::vector<std::string> ranges;
    for (const Served& s : b.GetsOf("model.ort")) ranges.push_back(s.range);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_EQ(SizeOf(partial), c.partial_after);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(ReadBytes(got.value().at("model.ort")), b.big);
      EXPECT_EQ(ReadBytes(got.value().at("tokenizer.json")), b.small);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrNoHost));
    EXPECT_THAT(got.error().Text(), HasSubstr(c.error));
    // The final name must not appear after a failure, whatever became of the partial.
    EXPECT_EQ(SizeOf(b.folder + "/model.ort"), -1);
  }
}

TEST(FetcherTest, FlippedByteQuotesBothDigestsAndCutResumesWhereItStopped) {
  Bench b;
  b.hosts->SetFault("h1", Fault::kFlipByte);
  auto flipped = b.Make().Ensure({}, b.spec, false);
  ASSERT_FALSE(flipped.ok());
  std::string bad = b.big;
  // Repeats the fake's own change, so the digest of the bytes really sent can be computed here.
  bad[bad.size() / 2] ^= 0x01;
  EXPECT_EQ(
      flipped.error().Text(),
      "modelfetch: no host could supply the model: modelfetch: https://h1/models/m/model.ort: "
      "digest " +
          Sha256Hex(bad).substr(0, 16) + ", want " + b.spec.files[0].sha256.substr(0, 16));

  // The flipped download left an empty partial, so this one starts at byte 0 and stops after 1 MiB
  // + 1 bytes. The next Ensure has to ask for exactly the byte after those.
  b.hosts->SetFault("h1", Fault::kCutAfter, kMiB + 1);
  ASSERT_FALSE(b.Make().Ensure({}, b.spec, false).ok());
  b.hosts->SetFault("h1", Fault::kNone);
  auto resumed = b.Make().Ensure({}, b.spec, false);
  ASSERT_TRUE(resumed.ok()) << resumed.error().Text();
  EXPECT_EQ(b.GetsOf("model.ort").back().range, "bytes=" + std::to_string(kMiB + 1) + "-");
  // Compares the whole text, so key order and the absence of spaces are part of what is pinned.
  EXPECT_EQ(ReadBytes(b.folder + "/verified.json"),
            "{\"files\":{\"model.ort\":{\"sha256\":\"" + b.spec.files[0].sha256 + "\",\"size\":" +
                std::to_string(b.big.size()) + "},\"tokenizer.json\":{\"sha256\":\"" +
                b.spec.files[1].sha256 + "\",\"size\":4000}}}");
}

TEST(FetcherTest, HostsAreTriedInOrderSkippingEmptyOnes) {
  Bench b;
  // h0 lacks the tokenizer and fails each HEAD, so both sizes have to come from h1.
  b.hosts->Put("h0", "m", "model.ort", b.big);
  b.hosts->SetFault("h0", Fault::kHeadFails);
  Spec undeclared = b.spec;
  for (File& f : undeclared.files) f.size = 0;
  Fetcher f = b.Make({"", "h0", "h1"});
  // Unmetered with 1 TiB free, so that Judge has conditions to work with.
  f.conditions = [] { return Conditions{false, int64_t{1} << 40}; };
  EXPECT_EQ(f.Judge({}, undeclared).need, static_cast<int64_t>(b.big.size() + b.small.size()));
  for (const Served& s : b.hosts->Requests())
    EXPECT_THAT(s.url, ::testing::StartsWith("https://h"));

  // Both hosts now answer 404. The error must quote h1, the last one tried, and not h0.
  b.hosts->SetFault("h0", Fault::kRefuse);
  b.hosts->SetFault("h1", Fault::kRefuse);
  auto got = b.Make({"h0", "", "h1"}).Ensure({}, b.spec, false);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrNoHost));
  EXPECT_EQ(
      got.error().Text(),
      "modelfetch: no host could supply the model: modelfetch: https://h1/models/m/model.ort: "
      "404 Not Found");
}

TEST(FetcherTest, WaitTextsInOrder) {
  struct Case {
    // The values are need, free, no_space, large and metered, in that order. The first row sets
    // all three flags to show that lack of space outranks the other two.
    Verdict v;
    const char* text;
  };
  const Case cases[] = {
      {{10, 20, true, true, true},
       "modelfetch: not enough space: 10 bytes needed, 20 free, 1073741824 must remain"},
      {{10, 20, false, true, true},
       "modelfetch: waiting: 10 bytes is large for 20 free, and the connection is metered"},
      {{10, 20, false, true, false}, "modelfetch: waiting: 10 bytes is large for 20 free"},
      {{10, 20, false, false, true}, "modelfetch: waiting for an unmetered connection"},
      {{10, 20, false, false, false}, "modelfetch: waiting"},
  };
  for (const Case& c : cases) {
    // Wrapped once more, so that finding the WaitError through an outer error is tested along with
    // its text.
    base::Error err = base::Error::Wrap("loading: ", WaitErrorOf(c.v));
    EXPECT_EQ(err.Text(), std::string("loading: ") + c.text);
    ASSERT_NE(base::As<WaitError>(err), nullptr);
    EXPECT_EQ(base::As<WaitError>(err)->verdict().need, 10);
  }
  // 1536 MiB free less 600 MiB leaves 936 MiB, under the 1024 MiB that must remain.
  Verdict v = JudgeNeed(600 * kMiB, 1536 * kMiB, false);
  EXPECT_TRUE(v.no_space && v.large && !v.metered && !v.Allowed() && !v.Auto());
  // With an unknown need no judgement on size is possible, so the metered flag alone is left, and
  // that still permits an agreed download.
  Verdict unknown = JudgeNeed(-1, 1536 * kMiB, true);
  EXPECT_TRUE(!unknown.no_space && !unknown.large && unknown.metered && unknown.Allowed());
}

TEST(FetcherTest, UndeclaredSizesOnlyWaitWhenMetered) {
  Bench b;
  // HEAD fails while GET works, so the sizes stay unknown through both calls.
  b.hosts->SetFault("h1", Fault::kHeadFails);
  Spec undeclared = b.spec;
  for (File& f : undeclared.files) f.size = 0;
  bool metered = true;
  Fetcher f = b.Make();
  // Captured by reference, so changing the variable below changes what the same Fetcher sees next.
  f.conditions = [&] { return Conditions{metered, 1536 * kMiB}; };
  Verdict v = f.Judge({}, undeclared);
  EXPECT_EQ(v.need, -1);
  EXPECT_TRUE(!v.no_space && !v.large && v.metered);
  auto waiting = f.Ensure({}, undeclared, false);
  ASSERT_FALSE(waiting.ok());
  ASSERT_NE(base::As<WaitError>(waiting.error()), nullptr);
  EXPECT_EQ(waiting.error().Text(), "modelfetch: waiting for an unmetered connection");
  // The wait must come before any download, not after a first piece.
  EXPECT_TRUE(b.GetsOf("model.ort").empty());
  // Off the metered network the unknown size no longer holds the download back.
  metered = false;
  auto got = f.Ensure({}, undeclared, false);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(ReadBytes(got.value().at("model.ort")), b.big);
}

// The connection turns metered once 5 MiB have been sent. Without allow the download must stop
// midway with a WaitError and keep its partial; with allow it must run to the end.
TEST(FetcherTest, MeteredMidwayStopsWithinACheckUnlessAllowed) {
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    Bench b;
    // Replaces the 3 MiB default, which would be finished before the 5 MiB mark. Digest, size and
    // served bytes all have to follow the new content.
    b.big = RandomBytes(16 * kMiB, 3);
    b.spec.files[0] = {"model.ort", Sha256Hex(b.big), static_cast<int64_t>(b.big.size())};
    b.hosts->Put("h1", "m", "model.ort", b.big);
    std::atomic<bool> metered{false};
    b.hosts->OnSent([&](int64_t sent) {
      if (sent >= 5 * kMiB) metered = true;
    });
    std::vector<Progress> reports;
    Fetcher f = b.Make();
    f.conditions = [&] { return Conditions{metered.load(), int64_t{1} << 40}; };
    f.progress = [&](const Progress& p) { reports.push_back(p); };
    auto got = f.Ensure({}, b.spec, allow);
    if (allow) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(reports.back().done, static_cast<int64_t>(b.big.size() + b.small.size()));
      continue;
    }
    ASSERT_FALSE(got.ok());
    const WaitError* wait = base::As<WaitError>(got.error());
    ASSERT_NE(wait, nullptr);
    EXPECT_TRUE(wait->verdict().metered);
    // The wait raised during a download gives no byte count; only its metered flag matters here.
    EXPECT_EQ(wait->verdict().need, 0);
    int64_t kept = SizeOf(b.folder + "/model.ort.partial");
    EXPECT_GE(kept, 5 * kMiB);
    // The limit of 9.25 MiB leaves some room after the change at 5 MiB, yet is well below the full
    // 16 MiB.
    EXPECT_LE(kept, 9 * kMiB + (256 << 10));
    // model.ort is the first file, so nothing is added before it and the reported bytes equal the
    // partial's size.
    EXPECT_EQ(reports.back().done, kept);
    EXPECT_EQ(reports.back().total, b.spec.Size());
  }
}

TEST(FetcherTest, HaveTrustsTheRecordAndRehashesAnotherDigestOnce) {
  Bench b;
  ASSERT_TRUE(base::MakeDirs(b.folder, 0755).ok());
  // The files are planted by hand, so Have must succeed without one request to the hosts.
  WriteBytes(b.folder + "/model.ort", b.big);
  WriteBytes(b.folder + "/tokenizer.json", b.small);
  auto record = [&](const std::string& first_digest) {
    return "{\"files\":{\"model.ort\":{\"sha256\":\"" + first_digest +
           "\",\"size\":" + std::to_string(b.big.size()) + "},\"tokenizer.json\":{\"sha256\":\"" +
           b.spec.files[1].sha256 + "\",\"size\":4000}}}";
  };
  WriteBytes(b.folder + "/verified.json", record(b.spec.files[0].sha256));
  Fetcher f = b.Make();
  // The test does not reset the counter, so it compares growth from this point.
  int64_t hashed = internal::FilesHashed();
  EXPECT_TRUE(f.Have(b.spec).second);
  EXPECT_EQ(internal::FilesHashed(), hashed);

  // A false digest for model.ort alone: the tokenizer's entry still matches, so exactly one file
  // is hashed.
  WriteBytes(b.folder + "/verified.json", record(std::string(64, 'a')));
  EXPECT_TRUE(f.Have(b.spec).second);
  EXPECT_EQ(internal::FilesHashed(), hashed + 1);
  // The record has been put right, which is why the next Have hashes nothing.
  EXPECT_EQ(ReadBytes(b.folder + "/verified.json"), record(b.spec.files[0].sha256));
  EXPECT_TRUE(f.Have(b.spec).second);
  EXPECT_EQ(internal::FilesHashed(), hashed + 1);
  EXPECT_TRUE(b.hosts->Requests().empty());

  // Another pin for the same bytes is never trusted from the cache.
  Spec other = b.spec;
  other.files[0].sha256 = std::string(64, 'b');
  EXPECT_FALSE(f.Have(other).second);
  // The planted file fails the other digest and there is no partial, so its full size remains; the
  // tokenizer is verified and adds 0.
  EXPECT_EQ(f.Remaining(other), static_cast<int64_t>(b.big.size()));
}

TEST(FetcherTest, ConcurrentDeliveriesOfOneModelFetchOnce) {
  Bench b;
  Fetcher f = b.Make();
  // Filled with an error, so a task that did not store its result would fail the check below.
  std::vector<base::Result<Installed>> got(4, base::Error::New("not run"));
  {
    // The jthreads join at the end of this block, so each slot is complete before it is read. Each
    // task writes to its own slot and the vector is not resized meanwhile.
    std::vector<std::jthread> tasks;
    for (auto& slot : got)
      tasks.emplace_back([&f, &b, &slot] { slot = f.Ensure({}, b.spec, false); });
  }
  for (const auto& g : got) ASSERT_TRUE(g.ok()) << g.error().Text();
  // The first holder of the lock downloads; the others find the model by Have, at the latest once
  // they hold the lock.
  EXPECT_EQ(b.GetsOf("model.ort").size(), 1u);
  EXPECT_EQ(ReadBytes(b.folder + "/model.ort"), b.big);
}

TEST(FetcherTest, AModelWithoutDigestsIsNamedByNoBuild) {
  Bench b;
  Spec unnamed = b.spec;
  // One missing digest makes the whole spec invalid, and even allow does not get past that check.
  unnamed.files[1].sha256.clear();
  auto got = b.Make().Ensure({}, unnamed, true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), ErrNoModelNamed);
  EXPECT_FALSE(b.Make().Have(unnamed).second);
  EXPECT_TRUE(b.hosts->Requests().empty());
}

// A table's names become the model's folder and its files: one that would climb out of the models
// directory, or name a folder, makes the model one no build names, and nothing is fetched.
TEST(FetcherTest, NamesThatLeaveTheFolderAreNamedByNoBuild) {
  Bench b;
  for (std::string bad : {"../escape.bin", "..", ".hidden", "sub/model.ort", "/etc/x", ""}) {
    // Each bad name is tried once as a file name and once as the model's name, since both become
    // parts of a path.
    for (bool model_name : {false, true}) {
      Spec spec = b.spec;
      (model_name ? spec.name : spec.files[0].name) = bad;
      // The host would serve this very path, so a failure must come from the check of the names
      // and not from a 404.
      b.hosts->Put("h1", spec.name, spec.files[0].name, b.big);
      auto got = b.Make().Ensure({}, spec, true);
      ASSERT_FALSE(got.ok()) << bad;
      EXPECT_EQ(got.error(), ErrNoModelNamed) << bad;
    }
  }
  EXPECT_TRUE(b.hosts->Requests().empty());
  // "../escape.bin" as the model's name would land beside the models directory; as a file name,
  // inside it next to "m". Both places are checked.
  EXPECT_EQ(SizeOf(b.dir.path() + "/../escape.bin"), -1);
  EXPECT_EQ(SizeOf(b.dir.path() + "/escape.bin"), -1);
}

}  // namespace
}  // namespace tavry::modelfetch
