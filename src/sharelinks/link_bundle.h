// What a share link's rendezvous holds beside its envelope: the bundle, every stored chunk of
// the notes the scope's membership document carries and of the scope's own documents, pushed as
// stored (still sealed under the scope's keys) by the sharer and pulled by whoever opened the
// link.
//
//   std::vector<vsync::NoteID> docs = BundleDocs(scope, manifest.get());   // carried, then own
//
// Thread safety: pure functions.
#ifndef TAVRY_SHARELINKS_LINK_BUNDLE_H_
#define TAVRY_SHARELINKS_LINK_BUNDLE_H_

#include <vector>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::sharelinks {

// The notes `manifest` carries now (attachments left out), then the scope's four own
// documents; only the four for no manifest.
std::vector<vsync::NoteID> BundleDocs(const vsync::ScopeID& scope, const crdt::Reader* manifest);

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_LINK_BUNDLE_H_
