// The interface language of the process and the texts it makes itself. The program speaks
// English, the default and every text's own translation, or German, from a catalog compiled in.
//
//   i18n::SetLang(i18n::Resolve(chosen, reported, i18n::System()));
//   std::string line = i18n::Tr("There is no folder at %s.", {path});   // in the current language
//
// Thread safety: the current language is one atomic cell; every function may be called from any
// thread.
#ifndef TAVRY_I18N_I18N_H_
#define TAVRY_I18N_I18N_H_

#include <string>
#include <string_view>
#include <vector>

#include "i18n/printf.h"

namespace tavry::i18n {

// The supported languages, in their order of preference.
enum class Lang { kEnglish, kGerman };

// The system's language preferences in order: the parts of LANGUAGE split at ":", then LC_ALL,
// LC_MESSAGES and LANG, each when set and not empty.
std::vector<std::string> System();

// A locale text made fit for parsing as a language tag: trimmed, cut at the first "." or "@",
// "_" made "-"; empty for "C", "POSIX" (in any case) or an empty text.
std::string Normalize(std::string_view locale);

// The supported language that best serves the list, earlier entries preferred; English when no
// entry parses as a language tag or none matches either language.
Lang Match(const std::vector<std::string>& preferences);

// A chosen language other than "" and "system" decides alone; otherwise the reported system
// language, then the system list.
Lang Resolve(std::string_view chosen, std::string_view reported,
             const std::vector<std::string>& system);

// Sets the current language to Match of the tag, so only a supported language is ever current.
void SetLang(std::string_view tag);
void SetLang(Lang lang);
Lang Current();

// The language's base code: "en" or "de".
std::string Code(Lang lang);

// The message formatted for `lang`: the catalog's text when it has one, else the message itself.
std::string TrIn(Lang lang, std::string_view message, const std::vector<Arg>& args = {});
// The same in the current language.
inline std::string Tr(std::string_view message, const std::vector<Arg>& args = {}) {
  return TrIn(Current(), message, args);
}

}  // namespace tavry::i18n

#endif  // TAVRY_I18N_I18N_H_
