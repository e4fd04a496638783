// Reading people directories, each beside its baseline in the same run:
// - ParseCSV of 100,000 rows (about 10 MB, a tenth of the fields quoted, ids out of order) against
//   a plain loop splitting the same bytes at "," and line feeds with memchr: at most 4x.
// - Nextcloud::Read of 10,000 users in 50 pages from the loopback fake against the same GETs (the
//   50 pages and the group details) made with bare libcurl and parsed by nlohmann-json: at most
//   1.2x.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "directory/csv.h"
#include "directory/fake_nextcloud_test_util.h"
#include "directory/nextcloud.h"

namespace {

using namespace tavry;

constexpr size_t kRows = 100000;
constexpr size_t kUsers = 10000;
constexpr int kPageSize = 202;  // 50 pages, the last one short

// A field quoted where the running field count says so, a tenth of them; a quoted name holds a
// comma, as "Last, First" does.
std::string ExportText() {
  std::vector<size_t> ids(kRows);
  for (size_t i = 0; i < kRows; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  std::string out = "id,login,email,name,active,groups\n";
  size_t field = 0;
  auto cell = [&](const std::string& text, bool last) {
    if (field++ % 10 == 0) {
      out += '"' + text + '"';
    } else {
      out += text;
    }
    out += last ? '\n' : ',';
  };
  for (size_t id : ids) {
    std::string n = std::to_string(id);
    cell("u" + n, false);
    cell("login" + n, false);
    cell("first.last" + n + "@example.org", false);
    cell(field % 10 == 0 ? "Last" + n + ", First" : "First Last" + n, false);
    cell(id % 17 == 0 ? "no" : "yes", false);
    cell("staff;team-" + std::to_string(id % 40), true);
  }
  return out;
}

const std::string& Export() {
  static const std::string text = ExportText();
  return text;
}

void BM_ParseCSV(benchmark::State& state) {
  const std::string& text = Export();
  for (auto _ : state) {
    auto snap = directory::ParseCSV(text);
    if (!snap.ok()) state.SkipWithError(snap.error().Text().c_str());
    benchmark::DoNotOptimize(snap);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCSV)->Unit(benchmark::kMillisecond);

void BM_ParseCSV_Baseline(benchmark::State& state) {
  const std::string& text = Export();
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    size_t count = 0;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
      if (lf == nullptr) lf = end;
      fields.clear();
      for (const char* from = at;;) {
        const char* comma = static_cast<const char*>(std::memchr(from, ',', lf - from));
        fields.emplace_back(from, (comma != nullptr ? comma : lf) - from);
        if (comma == nullptr) break;
        from = comma + 1;
      }
      count += fields.size();
      benchmark::DoNotOptimize(fields.data());
      at = lf + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCSV_Baseline)->Unit(benchmark::kMillisecond);

directory::testing::FakeNextcloud& Cloud() {
  static auto* cloud = [] {
    std::vector<nlohmann::json> groups;
    for (int i = 0; i < 5; ++i) {
      groups.push_back(
          {{"id", "g" + std::to_string(i)}, {"displayname", "Group " + std::to_string(i)}});
    }
    return new directory::testing::FakeNextcloud(
        {directory::testing::NumberedUsers(kUsers), groups});
  }();
  return *cloud;
}

void BM_NextcloudRead(benchmark::State& state) {
  directory::Nextcloud reader = Cloud().Reader(kPageSize);
  for (auto _ : state) {
    auto snap = reader.Read({});
    if (!snap.ok() || snap->people.size() != kUsers) state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_NextcloudRead)->Unit(benchmark::kMillisecond);

size_t Keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One bare GET as the reader makes it: a new handle, the same headers and login.
nlohmann::json RawGet(const std::string& url) {
  std::string body;
  CURL* c = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "OCS-APIRequest: true");
  headers = curl_slist_append(headers, "Accept: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  curl_easy_setopt(c, CURLOPT_USERNAME, directory::testing::kAdmin);
  curl_easy_setopt(c, CURLOPT_PASSWORD, directory::testing::kPassword);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Keep);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(c);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return nlohmann::json::parse(body);
}

void BM_NextcloudRead_Baseline(benchmark::State& state) {
  const std::string base = Cloud().URL();
  std::vector<std::string> urls;
  for (size_t offset = 0; offset < kUsers; offset += kPageSize) {
    urls.push_back(base + directory::kUsersPath + "?format=json&limit=" +
                   std::to_string(kPageSize) + "&offset=" + std::to_string(offset));
  }
  urls.push_back(base + directory::kGroupDetailsPath + "?format=json");
  for (auto _ : state) {
    size_t users = 0;
    for (const std::string& url : urls) {
      nlohmann::json page = RawGet(url);
      const nlohmann::json& data = page["ocs"]["data"];
      if (data.contains("users")) users += data["users"].size();
    }
    if (users != kUsers) state.SkipWithError("the pages did not add up");
  }
}
BENCHMARK(BM_NextcloudRead_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
