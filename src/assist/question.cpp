#include "assist/question.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::assist {
namespace {

// One row per language, the words separated by blanks.
constexpr std::string_view kQuestionWordRows[] = {
    "what what's whats when where who whom whose why how which did do does is are was were has "
    "have had can could should would will am",  // en
    "was wann wo wer wem wen wessen warum wieso weshalb wie welche welcher welches welchen "
    "wieviel wohin woher ist sind waren hat haben habe hatte kann könnte soll sollte wird "
    "werden gibt darf muss müssen dürfen können",                                      // de
    "quand où qui pourquoi comment quel quelle quels quelles combien que est est-ce",  // fr
    "cosa che quando dove chi perché come quale quali quanto quanta quanti quante è sono ha "
    "hanno",  // it
    "qué que cuándo cuando dónde donde adónde adonde quién quien quiénes quienes cómo como "
    "cuál cual cuáles cuales cuánto cuanto cuánta cuanta cuántos cuantos cuántas cuantas",  // es
    "que quê quando onde aonde quem porque porquê como qual quais quanto quanta quantos "
    "quantas",                                                                  // pt
    "què quan on qui com quin quina quins quines quant quanta quants quantes",  // ca
    "que cando onde quen como cal cales canto canta cantos cantas",             // gl
    "wat wanneer waar wie waarom hoe welk welke hoeveel waarheen waarvandaan zijn heeft hebben "
    "heb kan kun kunnen zal zou zullen moet moeten mag mogen wil willen doet doe",  // nl
    "wat wéini wou wien wiem firwat wéi wéini wéivill ass sinn huet hunn kann",     // lb
    "vad när var vem varför hur vilken vilket vilka vart varifrån är har kan ska skulle får "
    "måste finns blir gör vill",  // sv
    "hvad hvornår hvor hvem hvorfor hvordan hvilken hvilket hvilke hvorhen hvorfra har kan "
    "skal vil må gør bliver findes",  // da
    "hva når hvor hvem hvorfor hvordan hvilken hvilket hvilke kva kvar kven korleis kvifor har "
    "kan skal vil må gjør blir finnes",                                   // no
    "hvað hvenær hvar hver hverjir hvers hvernig hvaða eru hefur getur",  // is
    "mikä mitä minkä milloin koska missä mistä mihin kuka kenen ketä miksi miten kuinka kumpi "
    "montako paljonko",                                                             // fi
    "mis mida millal kus kust kuhu kes keda miks kuidas milline millised kui kas",  // et
    "mi mit mikor hol hova hová honnan ki kit kinek miért hogyan melyik mennyi hány mennyibe",  // hu
    "co kiedy gdzie skąd dokąd kto kogo komu dlaczego czemu jak jaki jaka jakie który która "
    "które ile czy",                                                                       // pl
    "co kdy kde kam odkud kdo koho komu proč jak jaký jaká jaké který která které kolik",  // cs
    "čo kedy kde kam odkiaľ kto koho komu prečo ako aký aká aké ktorý ktorá ktoré koľko",  // sk
    "kaj kdaj kje kam kdo koga komu zakaj kako kakšen kakšna kateri katera koliko ali",    // sl
    "što šta kad kada gdje gde kamo kuda tko ko koga kome zašto kako kakav koji koja koje "
    "koliko",                                           // hr
    "какво кога къде кой коя кое защо как колко дали",  // bg
    "што кога каде кој зошто како колку дали",          // mk
    "что когда где куда откуда кто кого кому почему зачем как какой какая какое какие который "
    "сколько",                                                                                 // ru
    "що коли де куди звідки хто кого кому чому навіщо як який яка яке які котрий скільки чи",  // uk
    "што калі дзе куды адкуль хто чаму як які якая якое якія колькі ці",                       // be
    "ce când cand unde cine cui cum care cât cat câte cate câți cati este sunt",               // ro
    "τι πότε πού ποιος ποια ποιο ποιοι γιατί πώς πόσο πόσα πόσοι μήπως",                       // el
    "çfarë kur ku kush pse si cili cila sa",                                                   // sq
    "kas kada kur kodėl kaip koks kokia kiek ar",                                              // lt
    "kas kad kur kāpēc kādēļ kā kāds kāda cik vai",                                            // lv
    "xi meta fejn min għaliex kif liema kemm",                                                 // mt
    "cad céard cathain cén cé cá conas",                                                       // ga
    "beth pryd ble pwy pam sut pa faint",                                                      // cy
    "zer noiz non nora nondik nor nork zergatik nola zein zenbat al",                          // eu
    "ne nerede nereye nereden kim kimin neden niçin niye nasıl hangi kaç kaçta",               // tr
};

// A first word that begins with one of these is an elided question word.
constexpr std::string_view kElided[] = {
    "qu'", "qu’", "dov'", "dov’", "com'", "com’", "c'è", "c’è", "x'", "x’",
};
// The first two words, joined by one blank.
constexpr std::string_view kOpeners[] = {
    "o que",     "por que",    "por qué",   "por quê",     "de ce",      "per què",
    "per que",   "wie viel",   "wie viele", "hvor mange",  "hvor meget", "hvor mye",
    "hur många", "hur mycket", "hoe veel",  "hoe laat",    "ne zaman",   "à quelle",
    "a quelle",  "à quel",     "a quel",    "in welchem",  "in welcher", "bei wem",
    "mit wem",   "von wem",    "kui palju", "hvers vegna", "af hverju",
};
constexpr std::string_view kSecondWordParticles[] = {
    "li",
    "ли",
};
// Question words and particles that make a question wherever they stand.
constexpr std::string_view kAnywhere[] = {
    "nerede", "nereye", "nereden", "neden", "niçin", "niye",  "nasıl", "hangi", "kaç",
    "kaçta",  "kimin",  "kimi",    "kime",  "mi",    "mı",    "mu",    "mü",    "midir",
    "mıdır",  "mudur",  "müdür",   "misin", "mısın", "musun", "müsün", "miyim", "mıyım",
    "muyum",  "müyüm",  "miydi",   "mıydı", "muydu", "müydü",
};
constexpr std::string_view kAnywherePairs[] = {
    "ne zaman",
    "ne kadar",
    "ne için",
    "ne zamandan",
};

// What a word (or a pair of words joined by one blank) is to the gate.
enum Flag : uint8_t {
  kQuestionWord = 1,
  kOpener = 2,        // a two-word opener (as a pair)
  kParticle = 4,      // a second-word particle
  kAnywhereWord = 8,  // makes a question wherever it stands
  kAnywherePair = 16,
  kOpenerStart = 32,  // the first word of a two-word opener
  kPairStart = 64,    // the first word of a pair that makes a question anywhere
};

// Every word and pair of the tables with its flags, in one open-addressed table: the gate runs on
// every search, and one cheap lookup per word keeps it close to the cost of splitting the text.
class WordTable {
 public:
  WordTable() {
    for (std::string_view row : kQuestionWordRows) {
      for (std::string_view w : base::Fields(row)) Add(w, kQuestionWord);
    }
    for (std::string_view w : kOpeners) {
      Add(w, kOpener);
      Add(w.substr(0, w.find(' ')), kOpenerStart);
    }
    for (std::string_view w : kSecondWordParticles) Add(w, kParticle);
    for (std::string_view w : kAnywhere) {
      Add(w, kAnywhereWord);
      anywhere_first_[static_cast<uint8_t>(w.front())] = true;
    }
    for (std::string_view w : kAnywherePairs) {
      Add(w, kAnywherePair);
      Add(w.substr(0, w.find(' ')), kPairStart);
      anywhere_first_[static_cast<uint8_t>(w.front())] = true;
    }
  }

  // False when no word that asks wherever it stands (alone or first of a pair) begins as `w`
  // does, so past the first two words most words need no lookup.
  bool MayAskAnywhere(std::string_view w) const {
    return !w.empty() && anywhere_first_[static_cast<uint8_t>(w.front())];
  }

  uint8_t Flags(std::string_view w) const {
    for (size_t i = Hash(w) & kMask;; i = (i + 1) & kMask) {
      const Slot& slot = slots_[i];
      if (slot.flags == 0) return 0;
      if (slot.size == w.size() && std::memcmp(slot.data, w.data(), w.size()) == 0) {
        return slot.flags;
      }
    }
  }

 private:
  static constexpr size_t kSlots = 2048;  // over twice the words, so probes stay short
  static constexpr size_t kMask = kSlots - 1;
  struct Slot {  // 16 bytes, so the whole table stays in the nearest cache
    const char* data = nullptr;
    uint8_t size = 0;
    uint8_t flags = 0;
  };

  // The length and the first and last eight bytes, mixed: words are short, and a collision
  // costs only a longer probe.
  static size_t Hash(std::string_view w) {
    uint64_t head = 0, tail = 0;
    if (w.size() >= 8) {
      std::memcpy(&head, w.data(), 8);
      std::memcpy(&tail, w.data() + w.size() - 8, 8);
    } else if (w.size() >= 4) {  // the first and last four bytes, which overlap below eight
      uint32_t a = 0, b = 0;
      std::memcpy(&a, w.data(), 4);
      std::memcpy(&b, w.data() + w.size() - 4, 4);
      head = (uint64_t{b} << 32) | a;
    } else {
      for (char c : w) head = (head << 8) | static_cast<uint8_t>(c);
    }
    uint64_t h = (head ^ (tail * 0x9e3779b97f4a7c15ull) ^ w.size()) * 0xff51afd7ed558ccdull;
    return static_cast<size_t>(h >> 40);
  }

  void Add(std::string_view w, uint8_t flag) {
    for (size_t i = Hash(w) & kMask;; i = (i + 1) & kMask) {
      Slot& slot = slots_[i];
      if (slot.flags == 0 || std::string_view(slot.data, slot.size) == w) {
        slot.data = w.data();
        slot.size = static_cast<uint8_t>(w.size());  // every word of the tables is short
        slot.flags |= flag;
        return;
      }
    }
  }

  std::array<Slot, kSlots> slots_{};
  std::array<bool, 256> anywhere_first_{};
};

const WordTable& Table() {
  static const WordTable kTable;
  return kTable;
}

bool Operator(std::string_view word) {
  return (word.starts_with('i') || word.starts_with('u')) &&
         (word.starts_with("in:") || word.starts_with("is:") || word.starts_with("updated:"));
}

bool KeptMark(char32_t r) { return r == U'\'' || r == U'\u2019' || r == U'-'; }

// ASCII punctuation, apostrophe and hyphen left out ("$+<=>^`|~" are symbols).
constexpr std::array<bool, 128> kAsciiPunct = [] {
  std::array<bool, 128> table{};
  for (char c : std::string_view("!\"#%&()*,./:;?@[\\]_{}"))
    table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether the character at the start (or end) of `w` is punctuation to trim, and its width.
bool PunctAt(std::string_view w, bool at_end, size_t& width) {
  unsigned char c = static_cast<unsigned char>(at_end ? w.back() : w.front());
  if (c < 0x80) {
    width = 1;
    return kAsciiPunct[c];
  }
  base::DecodedRune d = at_end ? base::DecodeLastRune(w, w.size()) : base::DecodeRune(w, 0);
  width = d.width;
  return base::IsPunct(d.rune) && !KeptMark(d.rune);
}

// The word without punctuation at either end, apostrophes and hyphens kept.
std::string_view TrimWordSlow(std::string_view w) {
  size_t width = 0;
  while (!w.empty() && PunctAt(w, false, width)) w.remove_prefix(width);
  while (!w.empty() && PunctAt(w, true, width)) w.remove_suffix(width);
  return w;
}

// Most words end in letters at both ends and need no look at their characters.
inline std::string_view TrimWord(std::string_view w) {
  if (!w.empty()) {
    auto a = static_cast<unsigned char>(w.front()), b = static_cast<unsigned char>(w.back());
    if (a < 0x80 && b < 0x80 && !kAsciiPunct[a] && !kAsciiPunct[b]) return w;
  }
  return TrimWordSlow(w);
}

// The flags of two words joined by one blank.
uint8_t PairFlags(std::string_view a, std::string_view b) {
  char buf[128];
  if (a.size() + 1 + b.size() > sizeof buf) return 0;  // longer than any pair of the tables
  std::copy(a.begin(), a.end(), buf);
  buf[a.size()] = ' ';
  std::copy(b.begin(), b.end(), buf + a.size() + 1);
  return Table().Flags(std::string_view(buf, a.size() + 1 + b.size()));
}

struct Word {
  std::string_view text;
  uint8_t flags = 0;
};

bool FirstWordsAsk(Word first, Word second) {
  if (first.flags & kQuestionWord) return true;
  // Every elided word begins with one of these letters.
  const char f0 = first.text.empty() ? '\0' : first.text.front();
  if (f0 == 'q' || f0 == 'd' || f0 == 'c' || f0 == 'x') {
    for (std::string_view e : kElided) {
      if (first.text.starts_with(e)) return true;
    }
  }
  if ((first.flags & kOpenerStart) && (PairFlags(first.text, second.text) & kOpener)) return true;
  if (second.flags & kParticle) return true;
  std::string_view f = first.text;
  return (f.ends_with("ko") || f.ends_with("k\xc3\xb6")) && base::RuneCount(f) > 3;
}

// Whether the word, or it and the word before it, makes a question wherever it stands.
bool AsksAnywhere(Word prev, Word word) {
  if (word.flags & kAnywhereWord) return true;
  if ((prev.flags & kPairStart) && (PairFlags(prev.text, word.text) & kAnywherePair)) return true;
  return word.text.ends_with("-e") && base::RuneCount(word.text) > 3;
}

bool AsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next word of ASCII text `s` from `pos` (split at white space), or empty at the end.
inline std::string_view NextAsciiField(std::string_view s, size_t& pos) {
  while (pos < s.size() && AsciiSpace(s[pos])) ++pos;
  size_t start = pos;
  while (pos < s.size() && !AsciiSpace(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

// The next word of `s` from `pos` (split at white space), or empty at the end. `ascii`: `s` holds
// only ASCII, so no character needs decoding.
inline std::string_view NextField(std::string_view s, size_t& pos, bool ascii) {
  if (ascii) return NextAsciiField(s, pos);
  auto space_at = [&](size_t i, size_t& width) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      width = 1;
      return AsciiSpace(static_cast<char>(c));
    }
    base::DecodedRune d = base::DecodeRune(s, i);
    width = d.width;
    return base::IsSpace(d.rune);
  };
  size_t width = 0;
  while (pos < s.size() && space_at(pos, width)) pos += width;
  size_t start = pos;
  while (pos < s.size() && !space_at(pos, width)) pos += width;
  return s.substr(start, pos - start);
}

// Whether the byte may belong to white space: an ASCII one, or any byte of a longer character.
bool MaybeSpace(char c) { return AsciiSpace(c) || static_cast<unsigned char>(c) >= 0x80; }

// `s` lower-cased into `buf`: its length, or npos when it does not fit. `ascii` tells whether `s`
// held only ASCII. Only the characters past ASCII are looked up, and nothing is allocated.
size_t LowerInto(std::string_view s, char* buf, size_t room, bool& ascii) {
  ascii = true;
  size_t i = 0;
  if (s.size() <= room) {  // the common case: ASCII that fits, one byte at a time
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
      char c = s[i];
      buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  size_t n = i;
  std::string rune;  // one character's bytes: short enough to need no allocation
  while (i < s.size()) {
    char c = s[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (n == room) return std::string::npos;
      buf[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    ascii = false;
    base::DecodedRune d = base::DecodeRune(s, i);
    rune.clear();
    base::AppendRune(rune, base::ToLowerRune(d.rune));
    if (room - n < rune.size()) return std::string::npos;
    std::copy(rune.begin(), rune.end(), buf + n);
    n += rune.size();
    i += d.width;
  }
  return n;
}

}  // namespace

bool IsQuestion(std::string_view text) {
  // Most search texts have no white space at either end and need no trimming.
  if (!text.empty() && (MaybeSpace(text.front()) || MaybeSpace(text.back()))) {
    text = base::TrimSpace(text);
  }
  if (text.empty()) return false;
  if (text.ends_with('?') || text.starts_with("\xc2\xbf")) return true;
  char buf[256];
  std::string heap;
  std::string_view lower;
  bool ascii = true;
  if (size_t n = LowerInto(text, buf, sizeof buf, ascii); n != std::string::npos) {
    lower = std::string_view(buf, n);
  } else {
    heap = base::ToLower(text);
    lower = heap;
    ascii = false;
  }
  const WordTable& table = Table();
  Word first, prev;
  bool asks_anywhere = false;
  size_t count = 0, pos = 0;
  auto next = [&] { return ascii ? NextAsciiField(lower, pos) : NextField(lower, pos, false); };
  for (std::string_view raw = next(); !raw.empty(); raw = next()) {
    if (Operator(raw)) continue;
    std::string_view text = TrimWord(raw);
    ++count;
    Word word{text, count <= 2 || table.MayAskAnywhere(text) ? table.Flags(text) : uint8_t{0}};
    if (count == 1) first = word;
    if (count == 2 && FirstWordsAsk(first, word)) return true;
    asks_anywhere = asks_anywhere || AsksAnywhere(prev, word);
    if (count >= 2 && asks_anywhere) return true;
    prev = word;
  }
  return false;
}

}  // namespace tavry::assist
