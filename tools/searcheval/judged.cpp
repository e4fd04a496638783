/*
 * Reads judged queries from JSON and checks that paraphrases share no stemmed word with their
 * notes. Reading works on the JSON alone and stops at the first bad entry. The check opens the
 * notes under the vault and gathers every overlap before it fails, so one run lists them all.
 */
#include "searcheval/judged.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "absl/strings/str_join.h"
#include "base/fs.h"
#include "base/path.h"
#include "textindex/fold.h"

namespace tavry::searcheval {

namespace {

// The index counts from 0 in the code and from 1 in the message: i = 0 reads "query 1".
base::Error Bad(size_t i, std::string_view what) {
  return base::Error::New(fmt::format("searcheval: query {}: {}", i + 1, what));
}

base::Result<JudgedQuery> OneQuery(const nlohmann::json& j, size_t i) {
  if (!j.is_object()) return Bad(i, "not an object");
  JudgedQuery q;
  if (!j.contains("class") || !j["class"].is_string()) return Bad(i, "no class");
  q.cls = j["class"].get<std::string>();
  if (q.cls != kLexical && q.cls != kParaphrase) return Bad(i, "class " + q.cls);
  if (!j.contains("text") || !j["text"].is_string()) return Bad(i, "no text");
  q.text = j["text"].get<std::string>();
  if (!j.contains("relevant") || !j["relevant"].is_array()) return Bad(i, "no relevant notes");
  for (const nlohmann::json& path : j["relevant"]) {
    if (!path.is_string()) return Bad(i, "a relevant note that is no path");
    // A path listed twice is kept once, so it does not inflate the count that recall is divided
    // by.
    q.relevant.insert(path.get<std::string>());
  }
  // An array that is present but empty passes the checks above, yet Score would give such a query
  // zeros whatever was found.
  if (q.relevant.empty()) return Bad(i, "no relevant notes");
  return q;
}

}  // namespace

base::Result<std::vector<JudgedQuery>> ReadJudged(const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(const std::string text, base::ReadFile(path));
  // With exceptions turned off, malformed text yields a discarded value instead of a throw, which
  // the next test turns into an error.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("queries") ||
      !doc["queries"].is_array()) {
    return base::Error::New("searcheval: " + path + " holds no \"queries\" list");
  }
  std::vector<JudgedQuery> out;
  for (size_t i = 0; i < doc["queries"].size(); ++i) {
    TAVRY_ASSIGN_OR_RETURN(JudgedQuery q, OneQuery(doc["queries"][i], i));
    out.push_back(std::move(q));
  }
  return out;
}

base::Result<void> CheckParaphrases(const std::string& vault,
                                    const std::vector<JudgedQuery>& queries) {
  std::vector<std::string> shared;
  for (const JudgedQuery& q : queries) {
    if (q.cls != kParaphrase) continue;
    const std::vector<std::string> asked = textindex::Stemmed(q.text);
    for (const std::string& rel : q.relevant) {
      // A note that cannot be read ends the check at once with its read error, and the overlaps
      // gathered so far are not reported.
      TAVRY_ASSIGN_OR_RETURN(const std::string body, base::ReadFile(base::JoinPath(vault, rel)));
      std::vector<std::string> words = textindex::Stemmed(body);
      // The whole vault path is stemmed, folders and extension included, not just the file name.
      const std::vector<std::string> name = textindex::Stemmed(rel);
      words.insert(words.end(), name.begin(), name.end());
      const std::set<std::string> note(words.begin(), words.end());
      for (const std::string& word : asked) {
        if (note.contains(word)) {
          shared.push_back(fmt::format("searcheval: paraphrase \"{}\" shares \"{}\" with {}",
                                       q.text, word, rel));
        }
      }
    }
  }
  if (!shared.empty()) return base::Error::New(absl::StrJoin(shared, "\n"));
  return {};
}

}  // namespace tavry::searcheval
