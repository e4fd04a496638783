// The generated corpus the text index benchmark runs on: notes of Markdown prose whose words follow
// a Zipf distribution over a made-up vocabulary, with headings, lists, links and some German,
// Greek, Japanese words and emoji. Deterministic: the same seed gives the same notes on every
// machine (a fixed xorshift generator, no standard-library distributions).
#ifndef TAVRY_BENCH_TEXTINDEX_CORPUS_H_
#define TAVRY_BENCH_TEXTINDEX_CORPUS_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tavry::bench {

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed | 1) {}
  uint64_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t s_;
};

struct GeneratedNote {
  std::string path;
  std::string text;
};

// The vocabulary, most frequent first: made-up words of two to four syllables, some carrying
// English suffixes the stemmer shortens, and a handful of words beyond ASCII.
inline std::vector<std::string> Vocabulary(size_t n) {
  static const char* const kSyllables[] = {"ka",  "lo",  "mi",  "ren", "ta",  "vo",  "sel", "dan",
                                           "pu",  "ri",  "ngo", "the", "bar", "qui", "zen", "fa",
                                           "mor", "til", "ex",  "on",  "ste", "wa",  "lin", "cha"};
  static const char* const kSuffixes[] = {"", "", "", "s", "ing", "ed", "es", "ies"};
  static const char* const kForeign[] = {"Straße", "Größe",    "naïve", "σοφός", "ΚΌΣΜΟΣ",
                                         "東京",   "İstanbul", "Ärger", "café",  "😀"};
  Rng rng(42);
  std::vector<std::string> words;
  for (size_t i = 0; words.size() < n; ++i) {
    if (i % 97 == 50) {
      words.push_back(kForeign[(i / 97) % std::size(kForeign)]);
      continue;
    }
    std::string w;
    size_t syllables = 1 + rng.Below(3) + (i > 200 ? 1 : 0);
    for (size_t k = 0; k < syllables; ++k) w += kSyllables[rng.Below(std::size(kSyllables))];
    w += kSuffixes[rng.Below(std::size(kSuffixes))];
    words.push_back(std::move(w));
  }
  return words;
}

// Samples ranks 0..n-1 with probability proportional to 1 / (rank + 1).
class Zipf {
 public:
  explicit Zipf(size_t n) : cdf_(n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf_[i] = sum += 1.0 / static_cast<double>(i + 1);
    for (double& c : cdf_) c /= sum;
  }
  size_t Sample(Rng& rng) const {
    auto it = std::lower_bound(cdf_.begin(), cdf_.end(), rng.Unit());
    return std::min(static_cast<size_t>(it - cdf_.begin()), cdf_.size() - 1);
  }

 private:
  std::vector<double> cdf_;
};

// `count` notes of 30 to 600 words each (about 1.6 KB on average).
inline std::vector<GeneratedNote> GenerateNotes(size_t count, const std::vector<std::string>& vocab,
                                                uint64_t seed) {
  Zipf zipf(vocab.size());
  Rng rng(seed);
  std::vector<GeneratedNote> notes;
  notes.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    GeneratedNote note;
    note.path = "folder" + std::to_string(i % 37) + "/note " + std::to_string(i) + ".md";
    std::string& t = note.text;
    t += "# " + vocab[zipf.Sample(rng)] + " " + vocab[zipf.Sample(rng)] + "\n\n";
    size_t words = 30 + rng.Below(570);
    for (size_t w = 0; w < words; ++w) {
      const std::string& word = vocab[zipf.Sample(rng)];
      size_t r = rng.Below(100);
      if (r < 2) {
        t += "\n\n## ";
      } else if (r < 4) {
        t += "\n- ";
      } else if (r < 5) {
        t += " [[" + word + "]]";
        continue;
      } else if (r < 12) {
        t += ", ";
      } else if (r < 17) {
        t += ". ";
      } else {
        t += ' ';
      }
      if (r >= 12 && r < 17 && !word.empty() && word[0] >= 'a' && word[0] <= 'z') {
        t += static_cast<char>(word[0] - 32);
        t += word.substr(1);
      } else {
        t += word;
      }
    }
    t += '\n';
    notes.push_back(std::move(note));
  }
  return notes;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_TEXTINDEX_CORPUS_H_
