// What the doctor's in-app check reads of an open vault beyond its facets: the stores and ring it
// checks (the same ones the offline check opens from disk), the node links it asks, and the
// record refresh and store-state flush that bracket a check. Everything else goes through the
// facets.
//
//   vsync::FSBlobStore& blobs = CheckDoor::Blobs(vault);   // lives as long as the vault
//   CheckDoor::RefreshStates(vault);
//
// Thread safety: as the parts reached; the stores and ring outlive every caller that holds the
// vault open.
#ifndef TAVRY_RECONCILE_COORDINATOR_CHECK_DOOR_H_
#define TAVRY_RECONCILE_COORDINATOR_CHECK_DOOR_H_

#include <optional>
#include <stop_token>
#include <string>

#include "reconcile/notestate/note_record.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

class Coordinator;
class NodeBuckets;

class CheckDoor {
 public:
  static vsync::FSBlobStore& Blobs(Coordinator& vault);
  static vsync::DocStore& Docs(Coordinator& vault);
  static vsync::Keyring& Ring(Coordinator& vault);
  static NodeBuckets& Links(Coordinator& vault);
  // The node's address as the dialler takes it; empty when the vault names no node.
  static std::string CloudDial(Coordinator& vault);
  // Stopped once the vault begins to close, before the close waits for its tasks.
  static std::stop_token Closing(Coordinator& vault);
  // The note's record as the note states hold it; nothing for a note without one.
  static std::optional<NoteRecord> RecordOf(Coordinator& vault, const vsync::NoteID& note);
  // Derives again every record whose store stamp no longer matches.
  static void RefreshStates(Coordinator& vault);
  // Saves the store's state and marks it clean unless written meanwhile; whether it is clean.
  // A check marks the store's state unclean on disk without writing to the store, so the last
  // flush's mark no longer says the state on disk is clean: the flush runs whatever it says.
  static bool FlushStoreStateAfterCheck(Coordinator& vault);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CHECK_DOOR_H_
