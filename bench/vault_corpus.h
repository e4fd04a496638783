// A generated vault for the vault benchmarks: `notes` Markdown notes in folders of 100, each with a
// title, prose, a task, a tag and `links` wiki links to other notes chosen at random (a fixed seed,
// so every run sees the same vault).
#ifndef TAVRY_BENCH_VAULT_CORPUS_H_
#define TAVRY_BENCH_VAULT_CORPUS_H_

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "atomicfile/atomicfile.h"

namespace tavry::bench {

inline std::string CorpusNoteName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Note %05d", i);
  return name;
}

inline std::string CorpusNotePath(int i) {
  char folder[16];
  std::snprintf(folder, sizeof folder, "f%03d", i / 100);
  return std::string(folder) + "/" + CorpusNoteName(i) + ".md";
}

// Writes the vault under `root` (which must be empty) and returns the bytes of note text written.
inline size_t GenerateVault(const std::string& root, int notes, int links) {
  std::mt19937 rng(42);
  size_t bytes = 0;
  for (int i = 0; i < notes; i++) {
    std::string text = "# " + CorpusNoteName(i) +
                       "\n\nSome prose about the subject of this note, long enough to "
                       "look like a paragraph someone wrote on an ordinary day.\n\n";
    for (int l = 0; l < links; l++) {
      int target = static_cast<int>(rng() % static_cast<unsigned>(notes));
      text += "- see [[" + CorpusNoteName(target) + (l % 2 ? "#Details" : "") +
              "]] for more on point " + std::to_string(l) + "\n";
    }
    text += "\n## Details\n- [ ] follow up on this #topic" + std::to_string(i % 50) +
            "\nMore words to give the note a realistic size, closing the last paragraph.\n";
    bytes += text.size();
    if (!atomicfile::WriteFile(root + "/" + CorpusNotePath(i), text, 0644).ok()) std::abort();
  }
  return bytes;
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_VAULT_CORPUS_H_
