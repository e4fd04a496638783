// The notes of a view without search words: those that pass every operator of its query.
//
//   std::vector<NoteAt> notes = FilteredNotes(vault, source, ParseQuery("in:Work task:open"));
//
// Thread safety: as the run that calls it; the vault's filters guard themselves.
#ifndef TAVRY_VIEWS_FILTER_H_
#define TAVRY_VIEWS_FILTER_H_

#include <vector>

#include "vaultsearch/query.h"
#include "views/ports.h"

namespace tavry::views {

// The notes of `source` that pass, in their order, each named (by the vault's title, else by
// the file name). The filters are made once and tested cheapest first: templates (let through
// when the query asks for the templates folder), kind, folders and age, mentions, comments and
// agents, graph operators, properties (over the snapshot's front matter, loaded only when the
// query has property filters), then tasks over the snapshot's task lists.
std::vector<NoteAt> FilteredNotes(ViewVault& vault, ViewSource& source,
                                  const vaultsearch::ParsedQuery& query);

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_FILTER_H_
