/*
 * Joins the live entries of the manifest, if there is one, and the scope's own documents into one
 * list without removing duplicates.
 */
#include "sharelinks/link_bundle.h"

#include "membership/scopes/scope_set.h"

namespace tavry::sharelinks {

std::vector<vsync::NoteID> BundleDocs(const vsync::ScopeID& scope, const crdt::Reader* manifest) {
  std::vector<vsync::NoteID> docs;
  if (manifest != nullptr) docs = membership::LiveScopeEntries(*manifest, false);
  for (const vsync::NoteID& own : membership::ScopeOwnDocs(scope)) docs.push_back(own);
  return docs;
}

}  // namespace tavry::sharelinks
