#include "assist/question.h"

#include <iterator>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::assist {
namespace {

// One row per language, the words separated by blanks.
constexpr std::string_view kQuestionWordRows[] =
    {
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
        "сколько",  // ru
        "що коли де куди звідки хто кого кому чому навіщо як який яка яке які котрий скільки чи",  // uk
        "што калі дзе куды адкуль хто чаму як які якая якое якія колькі ці",          // be
        "ce când cand unde cine cui cum care cât cat câte cate câți cati este sunt",  // ro
        "τι πότε πού ποιος ποια ποιο ποιοι γιατί πώς πόσο πόσα πόσοι μήπως",          // el
        "çfarë kur ku kush pse si cili cila sa",                                      // sq
        "kas kada kur kodėl kaip koks kokia kiek ar",                                 // lt
        "kas kad kur kāpēc kādēļ kā kāds kāda cik vai",                               // lv
        "xi meta fejn min għaliex kif liema kemm",                                    // mt
        "cad céard cathain cén cé cá conas",                                          // ga
        "beth pryd ble pwy pam sut pa faint",                                         // cy
        "zer noiz non nora nondik nor nork zergatik nola zein zenbat al",             // eu
        "ne nerede nereye nereden kim kimin neden niçin niye nasıl hangi kaç kaçta",  // tr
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

using WordSet = std::unordered_set<std::string_view>;

const WordSet& QuestionWords() {
  static const WordSet kSet = [] {
    WordSet set;
    for (std::string_view row : kQuestionWordRows) {
      for (std::string_view w : base::Fields(row)) set.insert(w);
    }
    return set;
  }();
  return kSet;
}

const WordSet& AnywhereWords() {
  static const WordSet kSet(std::begin(kAnywhere), std::end(kAnywhere));
  return kSet;
}

bool Operator(std::string_view word) {
  return word.starts_with("in:") || word.starts_with("is:") || word.starts_with("updated:");
}

bool KeptMark(char32_t r) { return r == U'\'' || r == U'\u2019' || r == U'-'; }

// The word without punctuation at either end, apostrophes and hyphens kept.
std::string_view TrimWord(std::string_view w) {
  while (!w.empty()) {
    base::DecodedRune d = base::DecodeRune(w, 0);
    if (!base::IsPunct(d.rune) || KeptMark(d.rune)) break;
    w.remove_prefix(d.width);
  }
  while (!w.empty()) {
    base::DecodedRune d = base::DecodeLastRune(w, w.size());
    if (!base::IsPunct(d.rune) || KeptMark(d.rune)) break;
    w.remove_suffix(d.width);
  }
  return w;
}

bool InList(std::string_view w, std::span<const std::string_view> list) {
  for (std::string_view item : list) {
    if (w == item) return true;
  }
  return false;
}

bool AnywhereQuestion(const std::vector<std::string_view>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = TrimWord(words[i]);
    if (AnywhereWords().count(w) > 0) return true;
    if (i + 1 < words.size()) {
      std::string pair = std::string(w) + " " + std::string(TrimWord(words[i + 1]));
      if (InList(pair, kAnywherePairs)) return true;
    }
    if (w.ends_with("-e") && base::RuneCount(w) > 3) return true;
  }
  return false;
}

}  // namespace

bool IsQuestion(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty()) return false;
  if (text.ends_with('?') || text.starts_with("\xc2\xbf")) return true;
  std::string lower = base::ToLower(text);
  std::vector<std::string_view> words;
  for (std::string_view w : base::Fields(lower)) {
    if (!Operator(w)) words.push_back(w);
  }
  if (words.size() < 2) return false;
  std::string_view first = TrimWord(words[0]), second = TrimWord(words[1]);
  if (QuestionWords().count(first) > 0) return true;
  for (std::string_view e : kElided) {
    if (first.starts_with(e)) return true;
  }
  if (InList(std::string(first) + " " + std::string(second), kOpeners)) return true;
  if (InList(second, kSecondWordParticles)) return true;
  if (base::RuneCount(first) > 3 && (first.ends_with("ko") || first.ends_with("k\xc3\xb6"))) {
    return true;
  }
  return AnywhereQuestion(words);
}

}  // namespace tavry::assist
