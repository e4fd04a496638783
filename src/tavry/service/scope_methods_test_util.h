// The scope methods' tests: a vault opened as a person with scopes founded on this device, one of
// them carrying a note, each holding another member beside this person.
#ifndef TAVRY_TAVRY_SERVICE_SCOPE_METHODS_TEST_UTIL_H_
#define TAVRY_TAVRY_SERVICE_SCOPE_METHODS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "tavry/service/method_table_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::testing {

inline const std::string kOther = "0d000000000000000000000000000001";

class ScopeMethodsTest : public MethodTableTest {
 protected:
  // Opens Plan.md and Loose.md as this person, Plan.md shared into the scope "Trip"; both "Trip"
  // and "Crew" (which carries nothing) hold another member beside this person.
  void OpenShared() {
    WriteIdentity();
    ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}, {"Loose.md", "# Loose\n"}}));
    c_ = Svc().CoordinatorOf({1});
    ASSERT_NE(c_, nullptr);
    const sharing::ScopeFounding founding(*c_);
    trip_ = founding.CreateScope("Trip").value();
    crew_ = founding.CreateScope("Crew").value();
    for (const vsync::ScopeID& s : {trip_, crew_}) AddOther(s);
    const vsync::NoteID plan = *c_->notes().NoteIDForPath("Plan.md");
    ASSERT_TRUE(sharing::NoteSharing(*c_).ShareNote(plan, trip_).ok());
  }
  void AddOther(const vsync::ScopeID& scope) {
    Edit(scope, [](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::PutMember(doc, {.id = kOther, .role = "writer", .added_at = 200}).ok());
    });
  }
  // Commits `edit` of the scope's membership document straight into the store.
  void Edit(const vsync::ScopeID& scope, const std::function<void(crdt::Doc&)>& edit) {
    vsync::DocStore& docs = reconcile::ScopeStore::Of(*c_);
    crdt::Doc doc = docs.Load(vsync::ManifestID(scope)).value();
    edit(doc);
    ASSERT_TRUE(docs.Commit(doc, vsync::ManifestID(scope)).ok());
  }
  std::string ErrorOf(const std::string& name, appshell::Json args) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "<ok>" : r.error().Text();
  }

  std::shared_ptr<reconcile::Coordinator> c_;
  vsync::ScopeID trip_{}, crew_{};
};

}  // namespace tavry::testing

#endif  // TAVRY_TAVRY_SERVICE_SCOPE_METHODS_TEST_UTIL_H_
