/*
 * Checks how a language is picked from the locale variables, the user's choice and the reported
 * language, and how messages are then translated and formatted. The language cases pass System's
 * list to Match or call Resolve directly; the message cases set the current language first, since
 * Tr is given none of its own. The catalog and Printf cases compare format signatures and pin down
 * the text that a malformed format prints.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "i18n/catalog.h"

namespace tavry::i18n {
namespace {

// Sets the locale variables for one case and puts the old ones back.
class LocaleEnv {
 public:
  // Variables the case does not name are unset, so the locale of the machine running the test
  // cannot leak in. An unset variable gets no entry in saved_, which is how the destructor tells
  // it from one set to an empty text.
  explicit LocaleEnv(const std::map<std::string, std::string>& values) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = getenv(name);
      if (old != nullptr) saved_[name] = old;
      auto it = values.find(name);
      if (it != values.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  ~LocaleEnv() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      auto it = saved_.find(name);
      if (it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  std::map<std::string, std::string> saved_;
};

// By its rows: LANGUAGE goes first, so "::en_GB:" wins over LC_ALL=de_DE; within a list "fr" is
// passed over for "de"; and with nothing usable, as for "C" or an empty environment, the answer is
// English.
TEST(Languages, SystemListAndMatch) {
  struct Case {
    std::map<std::string, std::string> env;
    Lang want;
  } cases[] = {
      {{{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}, Lang::kGerman},
      {{{"LANGUAGE", ""}, {"LANG", "de_AT.UTF-8"}}, Lang::kGerman},
      {{{"LANG", "C"}}, Lang::kEnglish},
      {{{"LANG", "POSIX"}, {"LC_MESSAGES", "de_CH.UTF-8@euro"}}, Lang::kGerman},
      {{{"LANGUAGE", "fr_FR"}}, Lang::kEnglish},
      {{{"LANGUAGE", "fr:de"}}, Lang::kGerman},
      {{{"LANGUAGE", "::en_GB:"}, {"LC_ALL", "de_DE"}}, Lang::kEnglish},
      {{{"LANG", "not a tag!"}}, Lang::kEnglish},
      {{}, Lang::kEnglish},
  };
  for (const Case& c : cases) {
    LocaleEnv env(c.env);
    EXPECT_EQ(Match(System()), c.want) << testing::PrintToString(c.env);
  }
  LocaleEnv env({{"LANGUAGE", "::de:"}, {"LC_ALL", "en"}, {"LANG", "fr"}});
  EXPECT_EQ(System(), (std::vector<std::string>{"de", "en", "fr"}));
}

TEST(Languages, NormalizeAndResolve) {
  // The encoding after the dot and the modifier after the at sign are cut, and "C" and "POSIX",
  // whatever their letter case, name no language.
  EXPECT_EQ(Normalize(" de_DE.UTF-8 "), "de-DE");
  EXPECT_EQ(Normalize("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(Normalize("c"), "");
  EXPECT_EQ(Normalize("Posix.UTF-8"), "");
  EXPECT_EQ(Normalize(""), "");
  // A choice decides alone; "system" and no choice fall to the reported language, then the list.
  EXPECT_EQ(Resolve("de", "en-US", {"en"}), Lang::kGerman);
  EXPECT_EQ(Resolve("en", "de", {"de"}), Lang::kEnglish);
  EXPECT_EQ(Resolve("system", "de-AT", {"en"}), Lang::kGerman);
  EXPECT_EQ(Resolve("", "", {"fr", "de_DE.UTF-8"}), Lang::kGerman);
  EXPECT_EQ(Resolve("", "fr", {}), Lang::kEnglish);
  SetLang("de-CH");
  EXPECT_EQ(Current(), Lang::kGerman);
  EXPECT_EQ(Code(Current()), "de");
  // An unsupported tag does not leave the German set above in place; it switches to English.
  SetLang("fr");
  EXPECT_EQ(Current(), Lang::kEnglish);
  EXPECT_EQ(Code(Current()), "en");
}

TEST(Languages, MessagesInTheCurrentLanguage) {
  SetLang(Lang::kGerman);
  EXPECT_EQ(Tr("There is no folder at %s.", {"/home/u/x"}),
            "Unter /home/u/x gibt es keinen Ordner.");
  // Arguments are given in the English order; the German text picks them by index, so the count
  // can come first.
  EXPECT_EQ(Tr("%s edited %d notes", {"Ana", 3}), "3 Notizen bearbeitet von Ana");
  EXPECT_EQ(Tr("%s mentioned you in %s", {"Ana", "Ideen"}), "In Ideen erwähnt von Ana");
  EXPECT_EQ(Tr("My Vault"), "Mein Tresor");
  // Not in the catalog: English while German is current.
  EXPECT_EQ(Tr("%d new files", {2}), "2 new files");
  SetLang(Lang::kEnglish);
  EXPECT_EQ(Tr("%s edited %d notes", {"Ana", 3}), "Ana edited 3 notes");
  EXPECT_NE(TrIn(Lang::kEnglish, kTagline), TrIn(Lang::kGerman, kTagline));
}

TEST(Languages, CatalogIsWhole) {
  // The tagline and the program's 221 messages, each once, every German text taking its
  // message's arguments (the catalog is checked as it is loaded, so a bad entry throws here).
  EXPECT_EQ(GermanCatalog().size(), 222u);
  EXPECT_NO_THROW(TrIn(Lang::kGerman, "Open %s", {"Tavry"}));
  for (const auto& [english, german] : GermanCatalog()) {
    // "%s edited %d notes" and "%[2]d Notizen bearbeitet von %[1]s" both give "sd": the order in
    // the text may differ, the verb for each argument may not.
    EXPECT_EQ(Signature(english), Signature(german)) << english;
  }
}

TEST(Printf, Verbs) {
  struct Case {
    std::string format;
    std::vector<Arg> args;
    std::string want;
  } cases[] = {
      {"%s could not be opened: %v",
       {"/x", base::Error::New("gone")},
       "/x could not be opened: gone"},
      {"%d%%", {50}, "50%"},
      {"%q", {"a \"b\"\n"}, "\"a \\\"b\\\"\\n\""},
      {"%x…", {std::string("\x01\xab", 2)}, "01ab…"},
      {"%x", {255}, "ff"},
      {"%[2]d Notizen von %[1]s", {"Ana", 3}, "3 Notizen von Ana"},
      {"%[2]s then %s", {"a", "b", "c"}, "b then c"},
      {"%s and %s", {"one"}, "one and %!s(MISSING)"},
      {"%c", {"x"}, "%!c(BAD)"},
      {"trailing %", {}, "trailing %!(NOVERB)"},
      {"%[0]s!", {"a"}, "%!(BADINDEX)!"},
      {"%[99999999999999999999]s", {"a"}, "%!(BADINDEX)"},
      {"%[2", {"a"}, "%!(BADINDEX)"},
      {"%d", {"text"}, "%!d(string=text)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sprintf(c.format, c.args), c.want) << c.format;
  EXPECT_EQ(Signature("%[2]s %[1]d"), "ds");
  EXPECT_EQ(Signature("%s %d"), "sd");
  // Index 20 is beyond the 16 arguments a signature covers, so the whole answer is "!".
  EXPECT_EQ(Signature("%[20]s"), "!");
}

}  // namespace
}  // namespace tavry::i18n
