// The judged queries of a measurement, read from a JSON file:
//
//   {"queries": [{"class": "paraphrase", "text": "canine exercise", "relevant":
//   ["Pets/Walks.md"]}]}
//
// and the rule that keeps paraphrases honest: one shares no stemmed word with the notes judged
// relevant to it, their names included, so only search by meaning can find it.
#ifndef TAVRY_TOOLS_SEARCHEVAL_JUDGED_H_
#define TAVRY_TOOLS_SEARCHEVAL_JUDGED_H_

#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::searcheval {

inline constexpr char kLexical[] = "lexical";
inline constexpr char kParaphrase[] = "paraphrase";

struct JudgedQuery {
  std::string cls;  // kLexical or kParaphrase
  std::string text;
  std::set<std::string> relevant;  // vault paths
};

// Errors: the file's, a JSON defect, "searcheval: query N: ..." for a missing or wrong field, an
// unknown class or no relevant note.
base::Result<std::vector<JudgedQuery>> ReadJudged(const std::string& path);

// One line "searcheval: paraphrase %q shares %q with %s" for every stemmed word a paraphrase
// shares with the text or the name of a note judged relevant to it under `vault`; a note's read
// error.
base::Result<void> CheckParaphrases(const std::string& vault,
                                    const std::vector<JudgedQuery>& queries);

}  // namespace tavry::searcheval

#endif  // TAVRY_TOOLS_SEARCHEVAL_JUDGED_H_
