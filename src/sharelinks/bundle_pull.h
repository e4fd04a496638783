// Pulling what a link's rendezvous holds for the notes asked for, in bulk: one manifest request
// names what the rendezvous holds, and of the notes asked for only the chunks this store lacks
// are fetched, in batches, and taken in through the store's checks of seal and author. Anything
// else the rendezvous lists (any holder of the link can put there) is never fetched.
//
//   TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::NoteID> landed, PullWanted(client, store, notes));
//
// Thread safety: as the store's intake; the peer belongs to the caller.
#ifndef TAVRY_SHARELINKS_BUNDLE_PULL_H_
#define TAVRY_SHARELINKS_BUNDLE_PULL_H_

#include <vector>

#include "base/result.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/ids.h"

namespace tavry::sharelinks {

// The notes of `wanted` that gained a chunk, in the order asked. A chunk the rendezvous lists
// under a note it does not belong to, or that is absent when fetched, is passed over; one the
// store refuses or holds back counts for nothing. The manifest's, a fetch's and the store's
// errors.
base::Result<std::vector<vsync::NoteID>> PullWanted(vsync::BulkBlobPeer& peer,
                                                    vsync::DocStore& store,
                                                    const std::vector<vsync::NoteID>& wanted);

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_BUNDLE_PULL_H_
