// The embed package beside its baselines, in the same run:
// - Similarity of two 384-value quantised vectors against a float dot product of the same
//   vectors dequantised;
// - Decode of a 40-chunk version 2 record (384 + 256 values) against a memcpy of its bytes;
// - the Unigram tokenizer's Encode against libsentencepiece's Encode, over 1 MB of real prose
//   (real_notes.h) with the same vocabulary: a model spm_train makes from that prose, whose
//   pieces and scores the setup hands to our tokenizer through the library itself;
// - the WordPiece tokenizer's Encode against the text index's word breaking (textindex::Simple)
//   of the same prose, with a vocabulary of the prose's own words.
// The setup checks that both Unigram tokenizers agree on most notes before any timing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "embed/note_vectors.h"
#include "embed/unigram.h"
#include "embed/vector.h"
#include "embed/wordpiece.h"
#include "real_notes.h"
#include "spm_peer.h"
#include "textindex/fold.h"

namespace {

using tavry::embed::Vector;

std::vector<float> Values(size_t n, uint64_t seed) {
  tavry::bench::Rng rng(seed);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(rng.Unit() * 2 - 1);
  return v;
}

void BM_Similarity(benchmark::State& state) {
  Vector a = tavry::embed::Quantize(Values(384, 1));
  Vector b = tavry::embed::Quantize(Values(384, 2));
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(tavry::embed::Similarity(a, b));
  }
}
BENCHMARK(BM_Similarity);

void BM_Similarity_Baseline_FloatDot(benchmark::State& state) {
  std::vector<float> a = tavry::embed::Quantize(Values(384, 1)).Dequantize();
  std::vector<float> b = tavry::embed::Quantize(Values(384, 2)).Dequantize();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.data());
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Similarity_Baseline_FloatDot);

std::vector<uint8_t> Record40() {
  tavry::embed::NoteVectors nv;
  nv.model_id = "onnx-bench-384";
  nv.dims = 384;
  nv.static_id = "static-bench";
  nv.static_dims = 256;
  for (int i = 0; i < 40; ++i) {
    tavry::embed::ChunkVector c;
    c.hash.fill(static_cast<uint8_t>(i));
    c.start = static_cast<uint64_t>(i) * 500;
    c.end = c.start + 480;
    c.vec = tavry::embed::Quantize(Values(384, static_cast<uint64_t>(i) + 10));
    c.svec = tavry::embed::Quantize(Values(256, static_cast<uint64_t>(i) + 100));
    nv.chunks.push_back(std::move(c));
  }
  return tavry::embed::Encode(nv).value();
}

void BM_Decode40(benchmark::State& state) {
  std::vector<uint8_t> bytes = Record40();
  for (auto _ : state) {
    auto nv = tavry::embed::Decode(bytes);
    benchmark::DoNotOptimize(nv);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode40);

void BM_Decode40_Baseline_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> bytes = Record40();
  for (auto _ : state) {
    std::vector<uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Decode40_Baseline_Memcpy);

// 1 MB of real prose, one text per note, and the two Unigram tokenizers over one vocabulary.
struct Prose {
  std::vector<std::string> texts;
  size_t bytes = 0;
  std::unique_ptr<tavry::bench::SpmPeer> spm;
  std::optional<tavry::embed::XLMRTokenizer> unigram;
  std::optional<tavry::embed::Tokenizer> wordpiece;
};

nlohmann::json TokenizerJsonOf(const tavry::bench::SpmPeer& spm) {
  nlohmann::json vocab = nlohmann::json::array();
  nlohmann::json added = nlohmann::json::array();
  for (int i = 0; i < spm.PieceSize(); ++i) {
    vocab.push_back({spm.Piece(i), spm.Score(i)});
    if (spm.IsControl(i)) added.push_back({{"id", i}, {"content", spm.Piece(i)}});
  }
  return {{"added_tokens", added},
          {"model", {{"type", "Unigram"}, {"unk_id", spm.UnkId()}, {"vocab", vocab}}}};
}

// The prose's own words (as the text index folds them) with one-letter pieces behind them.
tavry::embed::Vocab WordVocab(const std::vector<std::string>& texts) {
  std::map<std::string, int> counts;
  for (const std::string& t : texts) {
    for (std::string& w : tavry::textindex::Simple(t)) ++counts[w];
  }
  tavry::embed::Vocab vocab;
  for (const char* s : {"[PAD]", "[UNK]", "[CLS]", "[SEP]"}) vocab.emplace(s, vocab.size());
  for (char c = 33; c < 127; ++c) {
    vocab.emplace(std::string(1, c), vocab.size());
    vocab.emplace("##" + std::string(1, c), vocab.size());
  }
  for (const auto& [w, n] : counts) {
    if (n > 1) vocab.emplace(w, vocab.size());
  }
  return vocab;
}

Prose& TheProse() {
  static Prose* prose = [] {
    auto* p = new Prose;
    for (auto& note : tavry::bench::RealNotes(2000)) {
      if (p->bytes >= (1 << 20)) break;
      p->bytes += note.text.size();
      p->texts.push_back(std::move(note.text));
    }
    char dir[] = "/tmp/embed-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string d = dir;
    {
      std::ofstream f(d + "/prose.txt", std::ios::binary);
      for (const std::string& t : p->texts) f << t << '\n';
    }
    std::string cmd = "spm_train --input=" + d + "/prose.txt --model_prefix=" + d +
                      "/m --vocab_size=8000 --model_type=unigram --normalization_rule_name=nfkc"
                      " --num_threads=4 --minloglevel=2 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 ||
        (p->spm = tavry::bench::SpmPeer::Load(d + "/m.model")) == nullptr) {
      std::fprintf(stderr, "spm_train (Debian sentencepiece) failed\n");
      std::abort();
    }
    std::filesystem::remove_all(d);
    std::istringstream json(TokenizerJsonOf(*p->spm).dump());
    p->unigram.emplace(tavry::embed::LoadXLMR(json, 1 << 30).value());
    p->wordpiece.emplace(tavry::embed::NewTokenizer(WordVocab(p->texts), int64_t{1} << 40).value());
    // Lines differ in white space and normalisation; a short one-line text of each note must
    // agree, or the two do not tokenize alike and the comparison means nothing.
    int same = 0, tried = 0;
    for (const std::string& t : p->texts) {
      std::string line = t.substr(0, t.find('\n'));
      if (line.empty()) continue;
      ++tried;
      std::vector<int> theirs;
      p->spm->Encode(line, theirs);
      std::vector<int32_t> ours = p->unigram->Pieces(line);
      same += std::vector<int>(ours.begin(), ours.end()) == theirs;
    }
    if (same * 10 < tried * 9) {
      std::fprintf(stderr, "the tokenizers agree on only %d of %d lines\n", same, tried);
      std::abort();
    }
    return p;
  }();
  return *prose;
}

void BM_UnigramEncode(benchmark::State& state) {
  Prose& p = TheProse();
  for (auto _ : state) {
    for (const std::string& t : p.texts) benchmark::DoNotOptimize(p.unigram->Encode(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}
BENCHMARK(BM_UnigramEncode)->Unit(benchmark::kMillisecond);

void BM_UnigramEncode_Baseline_SentencePiece(benchmark::State& state) {
  Prose& p = TheProse();
  std::vector<int> ids;
  for (auto _ : state) {
    for (const std::string& t : p.texts) {
      p.spm->Encode(t, ids);
      benchmark::DoNotOptimize(ids.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}
BENCHMARK(BM_UnigramEncode_Baseline_SentencePiece)->Unit(benchmark::kMillisecond);

void BM_WordPieceEncode(benchmark::State& state) {
  Prose& p = TheProse();
  for (auto _ : state) {
    for (const std::string& t : p.texts) benchmark::DoNotOptimize(p.wordpiece->Encode(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}
BENCHMARK(BM_WordPieceEncode)->Unit(benchmark::kMillisecond);

void BM_WordPieceEncode_Baseline_TextindexWords(benchmark::State& state) {
  Prose& p = TheProse();
  for (auto _ : state) {
    for (const std::string& t : p.texts) benchmark::DoNotOptimize(tavry::textindex::Simple(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.bytes));
}
BENCHMARK(BM_WordPieceEncode_Baseline_TextindexWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
