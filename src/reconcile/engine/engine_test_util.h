// An engine over a real vault folder in a temporary directory, with its store, index and
// own-write record, for the engine's tests.
#ifndef TAVRY_RECONCILE_ENGINE_ENGINE_TEST_UTIL_H_
#define TAVRY_RECONCILE_ENGINE_ENGINE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine.h"
#include "reconcile/test_dir_test_util.h"
#include "vident/identity.h"
#include "vsync/blobstore/blobstore.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile::testing {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    ring_ = vsync::NewVaultIn(nullptr).value().ring;
    blobs_ = std::make_unique<vsync::FSBlobStore>(dir_.hidden() + "/sync");
    vident::DeviceKey key = vident::NewDeviceKey().value();
    keys_.Publish(ring_->device_id(), key.pub);
    signer_ = std::make_unique<vsync::DeviceSigner>(ring_->device_id(), vsync::UserID16{1},
                                                    std::move(key));
    store_ =
        std::make_unique<vsync::DocStore>(*blobs_, vsync::OsFs(), *ring_, signer_.get(), &keys_);
    EngineDelays delays;
    delays.dirty_idle = std::chrono::milliseconds(150);
    delays.dirty_max = std::chrono::milliseconds(400);
    delays.partial_hold = std::chrono::milliseconds(100);
    engine_ =
        std::make_unique<Engine>(EngineDeps{dir_.root(), store_.get(), &index_, &expect_, nullptr,
                                            notedoc::RandomActor(), ring_->vault_id(), nullptr},
                                 delays);
    engine_->SetPlainFiles(true);
  }

  // Saves a file as another program does: written in place, no rename.
  void Save(const std::string& rel, std::string_view text) {
    (void)base::MakeDirs(base::DirPath(dir_ / rel), 0755);
    std::ofstream out(dir_ / rel, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string Disk(const std::string& rel) {
    auto bytes = base::ReadFile(dir_ / rel);
    return bytes.ok() ? *bytes : "<missing>";
  }
  vsync::NoteID IdOf(const std::string& rel) {
    auto id = index_.IDForPath(rel);
    EXPECT_TRUE(id.has_value()) << rel << " is not indexed";
    return id.value_or(vsync::NoteID{});
  }
  std::string Body(const vsync::NoteID& id) {
    auto doc = store_->Load(id);
    if (!doc.ok()) return "<" + doc.error().Text() + ">";
    auto body = notedoc::Body(*doc);
    return body.ok() ? *body : "<no body>";
  }
  // An edit made in the program: the document changes, the file does not.
  void EditInProgram(const vsync::NoteID& id, std::string_view body) {
    crdt::Doc doc = store_->Load(id).value();
    auto before = doc.Heads();
    ASSERT_TRUE(notedoc::Absorb(doc, body).value());
    ASSERT_TRUE(store_->CommitSince(doc, vsync::ToHashes(before), id).ok());
  }
  // A note made from a new file, its text as the file holds it afterwards.
  vsync::NoteID Made(const std::string& rel, std::string_view text) {
    Save(rel, text);
    auto absorbed = engine_->absorbing().AbsorbPath(rel);
    EXPECT_TRUE(absorbed.ok()) << absorbed.error().Text();
    return IdOf(rel);
  }

  TestDir dir_;
  vsync::KeyringPtr ring_;
  std::unique_ptr<vsync::FSBlobStore> blobs_;
  vsync::DeviceKeys keys_;
  std::unique_ptr<vsync::DeviceSigner> signer_;
  std::unique_ptr<vsync::DocStore> store_;
  Index index_;
  Expected expect_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tavry::reconcile::testing

#endif  // TAVRY_RECONCILE_ENGINE_ENGINE_TEST_UTIL_H_
