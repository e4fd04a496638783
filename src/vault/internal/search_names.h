// How the search box scores note and folder names against the search words, and which words it
// passes over as stop words.
#ifndef TAVRY_VAULT_INTERNAL_SEARCH_NAMES_H_
#define TAVRY_VAULT_INTERNAL_SEARCH_NAMES_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textindex/index.h"
#include "vault/search_types.h"

namespace tavry::vault::internal {

// Whether a search of several words scores only the notes holding them all first, falling back
// to scoring every note that holds any when those others could change the results; tests turn it
// off to compare with searches that always score them all.
inline std::atomic<bool> kIntersectFirst{true};

// Whether a folded word is a stop word of English, German, French, Italian, Spanish or Portuguese.
bool IsStopWord(std::string_view word);
// The terms without stop words; all of them when only stop words remain.
std::vector<std::string> SearchWords(const std::vector<std::string>& terms);

// 100 equal, 70 at the start, 60 at a word start, 40 elsewhere (first occurrence), 0 absent.
int TitleScore(std::string_view name, std::string_view word);
// 25 when a path term equals the word, 15 when one contains it, else 0.
int PathScore(const std::vector<std::string>& terms, std::string_view word);
// The folded folders above the last element of a path; none for a path of one element.
std::vector<std::string> PathTerms(std::string_view path);
// True at 0 or after a rune that is neither a letter nor a decimal digit.
bool IsWordStart(std::string_view name, size_t pos);
// The score and the mask (bit i for word i, first 64 words) of a folded name and its path terms.
std::pair<int, uint64_t> NameMatch(std::string_view folded, const std::vector<std::string>& terms,
                                   const std::vector<std::string>& words);

// Bit i for each of the first 64 words found in at most half the indexed notes; a bit for each of
// them when none is (or the index is empty).
uint64_t Discriminating(const textindex::Index& index, const std::vector<std::string>& words);

// Every folder of a tree, parents before their children.
void FolderPathsOfTree(const std::vector<Node>& nodes, std::vector<std::string>* out);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_SEARCH_NAMES_H_
