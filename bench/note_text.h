// The text of a generated note: a heading, then lines that link to another generated note, until
// it is at least `bytes` long.
#ifndef TAVRY_BENCH_NOTE_TEXT_H_
#define TAVRY_BENCH_NOTE_TEXT_H_

#include <string>

inline std::string NoteText(int i, size_t bytes) {
  std::string text = "# Note " + std::to_string(i) + "\n\n";
  while (text.size() < bytes) {
    text += "Words of note " + std::to_string(i) + " link to [[Note " + std::to_string(i / 2) +
            "]] and carry on with the line " + std::to_string(text.size()) + ".\n";
  }
  return text;
}

#endif  // TAVRY_BENCH_NOTE_TEXT_H_
