// Cuts a streamed reply into sentences while it arrives, giving each one out as soon as the text
// after it shows that it has ended.
//
//   SentenceSplitter s;
//   s.Feed("It is done. [c1] Next");   // {"It is done. [c1]"}
//   s.Finish();                        // {"Next"}
//
// A sentence ends at a line break, or at ".", "!" or "?" followed by white space or the end; the
// citation brackets ("[c3]") right after the mark stay in the sentence. A thinking block at the
// very start of the reply ("<think>...</think>") is dropped.
//
// Thread safety: used by one thread.
#ifndef TAVRY_ASSIST_INTERNAL_SENTENCE_SPLITTER_H_
#define TAVRY_ASSIST_INTERNAL_SENTENCE_SPLITTER_H_

#include <string>
#include <string_view>
#include <vector>

namespace tavry::assist::internal {

class SentenceSplitter {
 public:
  // Appends `text`; gives the sentences now complete.
  std::vector<std::string> Feed(std::string_view text);
  // The complete sentences and then the rest, trimmed, as a last one; empties the splitter.
  std::vector<std::string> Finish();

 private:
  // False while the start of the reply has to wait for more text.
  bool PassStart(bool final);
  void Scan(bool final, std::vector<std::string>& out);
  // Where the sentence whose mark is at `mark` ends; npos when more text is needed; `mark` itself
  // when the mark ends no sentence.
  size_t SentenceEnd(size_t mark, bool final);
  void Emit(size_t end, size_t skip, std::vector<std::string>& out);

  std::string held_;
  size_t resume_ = 0;  // no sentence ends before this byte of held_
  // Where the look after a mark stopped when it had to wait: the next byte to look at, the
  // sentence's end so far, and how far the text holds no "]".
  struct Wait {
    size_t mark = std::string::npos;
    size_t next = 0;
    size_t end = 0;
    size_t searched = 0;
  } wait_;
  size_t think_searched_ = 0;  // how far held_ holds no "</think>", while the start waits on it
  bool started_ = false;
};

// Whether `text` is exactly a citation marker "[c<digits>]"; sets `id` when it fits an int.
bool IsMarker(std::string_view text, long long* id = nullptr);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_SENTENCE_SPLITTER_H_
