/*
 * Turns locale preferences into one of two languages and formats messages in it. Preference texts
 * are normalised, parsed as tags and handed to ICU's matcher, and the result can be stored in one
 * atomic that later formatting reads by way of Current. The matcher and the German catalog are
 * each built on first use and kept for the life of the process, so a bad catalog entry panics at
 * the first German message, not at startup.
 */
#include "i18n/i18n.h"

#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "base/panic.h"
#include "base/trim_space.h"
#include "i18n/catalog.h"

namespace tavry::i18n {
namespace {

std::atomic<Lang> g_current{Lang::kEnglish};

const icu::LocaleMatcher& Matcher() {
  static const icu::LocaleMatcher* matcher = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale supported[] = {icu::Locale::getEnglish(), icu::Locale::getGerman()};
    auto* m =
        new icu::LocaleMatcher(icu::LocaleMatcher::Builder()
                                   .setSupportedLocales(std::begin(supported), std::end(supported))
                                   .setDefaultLocale(&supported[0])
                                   .build(status));
    if (U_FAILURE(status)) throw base::Panic("i18n: the language matcher could not be made");
    return m;
  }();
  return *matcher;
}

// The entry parsed as a BCP 47 tag, canonicalised; false when it does not parse or names no
// language.
bool ParseTag(const std::string& entry, icu::Locale& out) {
  std::string text = Normalize(entry);
  if (text.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(text, status);
  if (U_FAILURE(status) || locale.isBogus()) return false;
  locale.canonicalize(status);
  // A tag such as "und" parses but leaves the language empty, so it is refused here.
  if (U_FAILURE(status) || *locale.getLanguage() == '\0') return false;
  out = locale;
  return true;
}

using Catalog = std::unordered_map<std::string_view, std::string_view>;

// The map holds views, not copies, so the texts behind GermanCatalog must stay alive as long as
// the process.
const Catalog& German() {
  static const Catalog* catalog = [] {
    auto* c = new Catalog;
    for (const auto& [english, german] : GermanCatalog()) {
      std::string reason;
      // Both texts are formatted with the same argument list, so their signatures must agree.
      if (Signature(english) != Signature(german)) {
        reason = "the German text takes other arguments";
      } else if (!c->emplace(english, german).second) {
        reason = "the message is in the catalog twice";
      }
      if (!reason.empty()) {
        throw base::Panic("i18n: German catalog entry " + std::string(english) + ": " + reason);
      }
    }
    return c;
  }();
  return *catalog;
}

}  // namespace

std::vector<std::string> System() {
  std::vector<std::string> list;
  if (const char* language = std::getenv("LANGUAGE"); language != nullptr) {
    std::string_view rest = language;
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view part = rest.substr(0, colon);
      if (!part.empty()) list.emplace_back(part);
      // The last part has no colon after it. Without this break, npos + 1 would wrap to 0, nothing
      // would be removed and the loop would not end.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') list.emplace_back(value);
  }
  return list;
}

std::string Normalize(std::string_view locale) {
  std::string_view t = base::TrimSpace(locale);
  // The cut comes before the "C" test, so "C.UTF-8" also yields an empty text, while "de_AT.UTF-8"
  // ends as "de-AT".
  t = t.substr(0, t.find_first_of(".@"));
  std::string out(t);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  std::string upper = out;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.empty() || upper == "C" || upper == "POSIX") return "";
  return out;
}

Lang Match(const std::vector<std::string>& preferences) {
  std::vector<icu::Locale> desired;
  for (const std::string& entry : preferences) {
    icu::Locale locale;
    if (!entry.empty() && ParseTag(entry, locale)) desired.push_back(locale);
  }
  if (desired.empty()) return Lang::kEnglish;
  UErrorCode status = U_ZERO_ERROR;
  // The iterator reads from `desired`, which must outlive the matching call.
  icu::Locale::RangeIterator<std::vector<icu::Locale>::iterator> it(desired.begin(), desired.end());
  const icu::Locale* best = Matcher().getBestMatch(it, status);
  if (U_FAILURE(status) || best == nullptr) return Lang::kEnglish;
  // Only the base language is compared, so a wish for "de-AT" that matches German gives kGerman.
  return std::string_view(best->getLanguage()) == "de" ? Lang::kGerman : Lang::kEnglish;
}

Lang Resolve(std::string_view chosen, std::string_view reported,
             const std::vector<std::string>& system) {
  // There is no fallback to the system list here: a chosen text that does not parse gives English.
  if (!chosen.empty() && chosen != "system") return Match({std::string(chosen)});
  // An empty reported language may go in, since Match skips it.
  std::vector<std::string> list{std::string(reported)};
  list.insert(list.end(), system.begin(), system.end());
  return Match(list);
}

// Match returns a Lang, so this calls the other overload and does not recurse.
void SetLang(std::string_view tag) { SetLang(Match({std::string(tag)})); }
void SetLang(Lang lang) { g_current.store(lang); }
Lang Current() { return g_current.load(); }

std::string Code(Lang lang) { return lang == Lang::kGerman ? "de" : "en"; }

std::string TrIn(Lang lang, std::string_view message, const std::vector<Arg>& args) {
  std::string_view format = message;
  if (lang == Lang::kGerman) {
    const Catalog& de = German();
    // A message without a translation stays in English.
    if (auto it = de.find(message); it != de.end()) format = it->second;
  }
  return Sprintf(format, args);
}

}  // namespace tavry::i18n
