/*
 * Scores folded names against folded search words and builds the bit masks that say which words
 * matched. NameMatch sums, word by word, the better of two sources: the name through TitleScore,
 * or else the folders above it through PathScore. Bit i stands for word i in both NameMatch and
 * Discriminating, so masks can be compared only when both were given the same word list.
 */
#include "vault/internal/search_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>

#include "textindex/fold.h"

namespace tavry::vault::internal {

namespace {

const std::unordered_set<std::string_view>& StopWords() {
  // Allocated once and never freed, so the set stays usable while other statics are destroyed.
  // Some words stand under several languages, such as "was" and "des"; the set keeps one of each.
  static const auto* words = new std::unordered_set<std::string_view>{
      // English
      "a", "an", "the", "and", "or", "but", "nor", "if", "then", "than", "so", "as", "at", "by",
      "for", "from", "in", "into", "of", "on", "onto", "to", "with", "without", "about", "after",
      "before", "under", "between", "through", "during", "i", "me", "my", "mine", "we", "us", "our",
      "ours", "you", "your", "yours", "he", "him", "his", "she", "her", "hers", "it", "its", "they",
      "them", "their", "theirs", "this", "that", "these", "those", "who", "whom", "whose", "which",
      "what", "when", "where", "why", "how", "is", "am", "are", "was", "were", "be", "been",
      "being", "do", "does", "did", "doing", "have", "has", "had", "having", "can", "could",
      "shall", "should", "will", "would", "might", "must", "not", "no", "there", "here", "also",
      "just", "very", "too", "only", "such",
      // German
      "der", "die", "das", "den", "dem", "des", "ein", "eine", "einer", "eines", "einem", "einen",
      "und", "oder", "aber", "doch", "denn", "wenn", "dann", "als", "wie", "wo", "wer", "wen",
      "wem", "wessen", "was", "warum", "wann", "weshalb", "wieso", "ob", "dass", "ich", "du", "er",
      "sie", "es", "wir", "ihr", "mich", "dich", "sich", "uns", "euch", "mir", "dir", "ihm", "ihn",
      "ihnen", "mein", "meine", "meiner", "meinen", "meinem", "meines", "dein", "deine", "deinen",
      "sein", "seine", "seinen", "ihre", "ihren", "ihrem", "unser", "unsere", "euer", "eure", "ist",
      "sind", "bist", "seid", "waren", "wird", "werden", "wurde", "wurden", "habe", "haben",
      "hatte", "hatten", "kann", "können", "könnte", "konnte", "muss", "müssen", "soll", "sollen",
      "sollte", "darf", "dürfen", "wollen", "möchte", "im", "am", "auf", "aus", "bei", "mit",
      "nach", "von", "vor", "zu", "zum", "zur", "für", "über", "um", "durch", "gegen", "ohne",
      "bis", "nicht", "kein", "keine", "noch", "schon", "nur", "sehr", "da", "hier", "dort", "dies",
      "diese", "dieser", "dieses",
      // French
      "le", "la", "les", "l", "un", "une", "des", "du", "de", "d", "et", "ou", "mais", "donc", "ni",
      "que", "qui", "quoi", "dont", "où", "ce", "cet", "cette", "ces", "mon", "ma", "mes", "ton",
      "ta", "tes", "sa", "ses", "notre", "nos", "votre", "vos", "leur", "leurs", "je", "tu", "il",
      "elle", "nous", "vous", "ils", "elles", "te", "se", "lui", "y", "en", "au", "aux", "à",
      "dans", "par", "pour", "sur", "sous", "avec", "sans", "entre", "est", "sont", "suis",
      "sommes", "êtes", "être", "avoir", "avons", "avez", "ont", "pas", "ne", "quand", "pourquoi",
      "quel", "quelle", "quels", "quelles",
      // Italian
      "lo", "gli", "uno", "del", "dello", "della", "dei", "degli", "delle", "di", "da", "con", "su",
      "tra", "fra", "e", "ed", "che", "chi", "cosa", "quando", "perché", "non", "è", "sei", "siamo",
      "ho", "hai", "ha", "abbiamo", "hanno", "mi", "ti", "ci", "vi", "mio", "mia", "miei", "mie",
      "tuo", "tua", "suo", "nostro", "nostra", "al", "allo", "alla", "agli", "alle", "dal", "dalla",
      "nel", "nella", "sul", "sulla",
      // Spanish and Portuguese
      "el", "los", "las", "unos", "unas", "y", "pero", "qué", "quien", "quién", "cómo", "como",
      "donde", "dónde", "cuando", "cuándo", "por", "para", "sobre", "está", "están", "mis", "tus",
      "sus", "nuestro", "yo", "nosotros", "um", "uma", "dos", "das", "na", "nas", "em", "é", "não",
      "meu", "minha"};
  return *words;
}

// A folder match counts only when the name itself has none; the two are not added up.
int TermNameScore(std::string_view name, const std::vector<std::string>& terms,
                  std::string_view word) {
  int title = TitleScore(name, word);
  return title > 0 ? title : PathScore(terms, word);
}

}  // namespace

bool IsStopWord(std::string_view word) { return StopWords().contains(word); }

std::vector<std::string> SearchWords(const std::vector<std::string>& terms) {
  std::vector<std::string> out;
  for (const auto& t : terms) {
    if (!IsStopWord(t)) out.push_back(t);
  }
  // A query made of stop words alone, such as "the who", keeps its words, or it would search for
  // nothing.
  return out.empty() ? terms : out;
}

// `pos` is a byte offset, so the character before it may be several bytes long.
bool IsWordStart(std::string_view name, size_t pos) {
  if (pos == 0) return true;
  // Step back to the start of the rune before `pos`.
  int32_t i = static_cast<int32_t>(pos);
  UChar32 c;
  // Moves `i` back over one whole code point; `c` comes out negative when the bytes before `pos`
  // are not valid UTF-8.
  U8_PREV(reinterpret_cast<const uint8_t*>(name.data()), 0, i, c);
  if (c < 0) return true;  // an invalid byte is neither a letter nor a digit
  return !u_isalpha(c) && u_charType(c) != U_DECIMAL_DIGIT_NUMBER;
}

// For "map", the name "road map" gives 60 and "roadmap" 40. Only the first occurrence is judged,
// so "bitmap map" gives 40 although the word also stands alone later.
int TitleScore(std::string_view name, std::string_view word) {
  if (name == word) return 100;
  size_t at = name.find(word);
  // An empty word is found at 0 in every name and would score 70 without this check.
  if (word.empty() || at == std::string_view::npos) return 0;
  if (at == 0) return 70;
  return IsWordStart(name, at) ? 60 : 40;
}

int PathScore(const std::vector<std::string>& terms, std::string_view word) {
  int best = 0;
  for (const auto& t : terms) {
    if (t == word) return 25;
    // No early return here: a later folder may still equal the word and earn 25.
    if (!word.empty() && t.find(word) != std::string::npos) best = 15;
  }
  return best;
}

// Only text that ends in a slash is taken, so "Work/Plans/a.md" gives the folded "Work" and
// "Plans" and leaves out the file name.
std::vector<std::string> PathTerms(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', start)) {
    out.push_back(textindex::Fold(path.substr(start, slash - start)));
    start = slash + 1;
  }
  return out;
}

// With the name "road map", the folder "work" and the words "map", "work" and "tea", the score is
// 60 + 25 = 85 and the mask has bits 0 and 1 set, which is 3.
std::pair<int, uint64_t> NameMatch(std::string_view folded, const std::vector<std::string>& terms,
                                   const std::vector<std::string>& words) {
  int score = 0;
  uint64_t mask = 0;
  // The mask has 64 bits, so words after the 64th add neither a bit nor a score.
  for (size_t i = 0; i < words.size() && i < 64; i++) {
    int s = TermNameScore(folded, terms, words[i]);
    if (s >= 1) {
      mask |= uint64_t{1} << i;
      score += s;
    }
  }
  return {score, mask};
}

uint64_t Discriminating(const textindex::Index& index, const std::vector<std::string>& words) {
  size_t n = std::min<size_t>(words.size(), 64);
  // Shifting a 64-bit value by 64 is undefined, so the full mask is written out; for 3 words the
  // other branch gives 8 - 1 = 7.
  uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  size_t docs = index.Len();
  if (docs == 0) return all;
  uint64_t mask = 0;
  for (size_t i = 0; i < n; i++) {
    // The half is rounded down: with 5 notes a word may be in 2 of them, not in 3. With a single
    // note the limit is 0, so a word found in it gets no bit.
    if (index.DocFreq(words[i]) <= docs / 2) mask |= uint64_t{1} << i;
  }
  return mask ? mask : all;
}

void FolderPathsOfTree(const std::vector<Node>& nodes, std::vector<std::string>* out) {
  for (const auto& n : nodes) {
    if (!n.is_dir) continue;
    // Pushed before the recursion, which is what puts a parent ahead of its children.
    out->push_back(n.rel_path);
    FolderPathsOfTree(n.children, out);
  }
}

}  // namespace tavry::vault::internal
