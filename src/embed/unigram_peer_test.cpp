// The Unigram tokenizer against SentencePiece itself: a model trained on this repository's
// Markdown by spm_train, its pieces and exact scores written as a tokenizer.json, and the ids of
// our Encode compared with spm_encode's on 500 lines of the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/trim_space.h"
#include "base/uvarint.h"
#include "embed/internal/unigram_text.h"
#include "embed/unigram.h"

namespace tavry::embed {
namespace {

namespace fs = std::filesystem;

// The standard output of a shell command; nothing when it fails.
std::optional<std::string> Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct SpmPiece {
  std::string piece;
  float score = 0;
  uint64_t type = 1;  // NORMAL; 2 UNKNOWN, 3 CONTROL
};

// The pieces of a SentencePiece model file (ModelProto field 1, each with piece 1, score 2, type
// 3), read straight from the protobuf so that the scores are exact.
std::vector<SpmPiece> ReadModel(const std::string& bytes) {
  std::vector<SpmPiece> out;
  auto field = [](const uint8_t*& p, const uint8_t* end, uint64_t* key, uint64_t* value,
                  std::string_view* data) {
    size_t n = 0;
    if (base::DecodeUvarint<base::UvarintForms::kAny>(p, end, key, &n) != base::UvarintStatus::kOk)
      return false;
    p += n;
    switch (*key & 7) {
      case 0:
        if (base::DecodeUvarint<base::UvarintForms::kAny>(p, end, value, &n) !=
            base::UvarintStatus::kOk)
          return false;
        p += n;
        return true;
      case 5:
        if (end - p < 4) return false;
        std::memcpy(value, p, 4);
        p += 4;
        return true;
      case 1:
        if (end - p < 8) return false;
        p += 8;
        return true;
      case 2:
        if (base::DecodeUvarint<base::UvarintForms::kAny>(p, end, value, &n) !=
                base::UvarintStatus::kOk ||
            static_cast<uint64_t>(end - p) - n < *value)
          return false;
        p += n;
        *data = std::string_view(reinterpret_cast<const char*>(p), *value);
        p += *value;
        return true;
    }
    return false;
  };
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  uint64_t key = 0, value = 0;
  std::string_view data;
  while (p < end && field(p, end, &key, &value, &data)) {
    if (key != (1 << 3 | 2)) continue;
    SpmPiece piece;
    const auto* q = reinterpret_cast<const uint8_t*>(data.data());
    const uint8_t* qend = q + data.size();
    std::string_view inner;
    uint64_t k = 0, v = 0;
    while (q < qend && field(q, qend, &k, &v, &inner)) {
      if (k == (1 << 3 | 2)) piece.piece = std::string(inner);
      if (k == (2 << 3 | 5)) {
        uint32_t bits = static_cast<uint32_t>(v);
        std::memcpy(&piece.score, &bits, 4);
      }
      if (k == (3 << 3 | 0)) piece.type = v;
    }
    out.push_back(std::move(piece));
  }
  return out;
}

TEST(UnigramPeerTest, SameIdsAsSentencePiece) {
  if (!Shell("command -v spm_train spm_encode spm_normalize git"))
    GTEST_SKIP() << "SentencePiece's tools (Debian sentencepiece) or git are not installed";
  char tmpl[] = "/tmp/embed-spm-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);

  // The repository's Markdown, from the checkout this test lives in.
  std::string corpus;
  std::optional<std::string> listed = Shell("git -C ../.. ls-files -z '*.md'");
  ASSERT_TRUE(listed);
  const std::string& names = *listed;
  for (size_t at = 0; at < names.size();) {
    size_t nul = names.find('\0', at);
    std::ifstream f(fs::path("../..") / names.substr(at, nul - at), std::ios::binary);
    corpus.append(std::istreambuf_iterator<char>(f), {});
    corpus.push_back('\n');
    at = nul + 1;
  }
  std::ofstream(dir / "corpus.txt", std::ios::binary) << corpus;
  ASSERT_TRUE(Shell("cd " + dir.string() +
                    " && spm_train --input=corpus.txt --model_prefix=m --vocab_size=2000"
                    " --model_type=unigram --normalization_rule_name=nfkc --character_coverage=1.0"
                    " --num_threads=2 --minloglevel=2 >/dev/null 2>&1"));

  std::ifstream model_file(dir / "m.model", std::ios::binary);
  std::string model_bytes((std::istreambuf_iterator<char>(model_file)), {});
  std::vector<SpmPiece> pieces = ReadModel(model_bytes);
  ASSERT_EQ(pieces.size(), 2000u);
  nlohmann::json vocab = nlohmann::json::array();
  nlohmann::json added = nlohmann::json::array();
  int64_t unk = -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    vocab.push_back({pieces[i].piece, pieces[i].score});
    if (pieces[i].type == 2) unk = static_cast<int64_t>(i);
    if (pieces[i].type == 3) added.push_back({{"id", i}, {"content", pieces[i].piece}});
  }
  nlohmann::json tj = {{"added_tokens", added},
                       {"model", {{"type", "Unigram"}, {"unk_id", unk}, {"vocab", vocab}}}};
  std::istringstream tj_in(tj.dump());
  XLMRTokenizer tok = LoadXLMR(tj_in, 1 << 20).value();

  // Trimmed lines, without the control pieces' texts, which SentencePiece never matches in text.
  std::vector<std::string> candidates;
  for (const std::string& line : Lines(corpus)) {
    std::string t(base::TrimSpace(line));
    if (t.empty() || t.find("<s>") != t.npos || t.find("</s>") != t.npos ||
        t.find("<unk>") != t.npos)
      continue;
    candidates.push_back(t);
  }
  std::ofstream out(dir / "candidates.txt", std::ios::binary);
  for (const std::string& c : candidates) out << c << '\n';
  out.close();
  std::vector<std::string> theirs =
      Lines(Shell("spm_normalize --model=" + (dir / "m.model").string() + " < " +
                  (dir / "candidates.txt").string())
                .value_or(""));
  ASSERT_EQ(theirs.size(), candidates.size());
  std::vector<std::string> chosen;
  for (size_t i = 0; i < candidates.size() && chosen.size() < 500; ++i) {
    if (internal::NormalizeXLMR(candidates[i]) == theirs[i]) chosen.push_back(candidates[i]);
  }
  ASSERT_EQ(chosen.size(), 500u);
  std::ofstream chosen_out(dir / "chosen.txt", std::ios::binary);
  for (const std::string& c : chosen) chosen_out << c << '\n';
  chosen_out.close();

  std::vector<std::string> ids =
      Lines(Shell("spm_encode --model=" + (dir / "m.model").string() + " --output_format=id < " +
                  (dir / "chosen.txt").string())
                .value_or(""));
  ASSERT_EQ(ids.size(), chosen.size());
  // SentencePiece sums path scores in single precision, we in double: where two segmentations
  // tie (or nearly tie) the rounding of its sums may pick the other one. Such a line counts as
  // equal only when our segmentation scores at least as high as SentencePiece's in double and
  // the two differ by no more than single-precision rounding of the sums.
  auto total = [&](const std::vector<int32_t>& path) {
    double sum = 0;
    for (int32_t id : path) sum += pieces[static_cast<size_t>(id)].score;
    return sum;
  };
  int differing = 0;
  int rounding_ties = 0;
  for (size_t i = 0; i < chosen.size(); ++i) {
    std::vector<int32_t> ours = tok.Encode(chosen[i]);
    ours = std::vector<int32_t>(ours.begin() + 1, ours.end() - 1);
    std::vector<int32_t> theirs;
    std::istringstream in(ids[i]);
    for (int32_t id; in >> id;) theirs.push_back(id);
    if (ours == theirs) continue;
    double a = total(ours), b = total(theirs);
    if (a >= b && a - b <= 1e-5 * std::max(1.0, std::fabs(a))) {
      ++rounding_ties;
      continue;
    }
    if (++differing <= 5) {
      ADD_FAILURE() << "line " << i << ": " << chosen[i]
                    << "\n ours: " << ::testing::PrintToString(ours) << " (" << a
                    << ")\n spm:  " << ::testing::PrintToString(theirs) << " (" << b << ")";
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_LE(rounding_ties, 5) << "more near-ties than single-precision rounding explains";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavry::embed
