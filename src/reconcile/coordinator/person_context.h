// What one person shares across every vault this process opens for them: here the identity
// folder, the per-user configuration folder that keeps "user.json" and no vault. The program
// makes one at start from the folder of its settings file; a test makes one per device, so that
// several devices of one or more persons run in one process. OpenOptions carries it into every
// vault it opens.
//
//   auto person = std::make_shared<PersonContext>();
//   person->SetIdentityDir([dir] { return base::Result<std::string>(dir); });
//   TAVRY_ASSIGN_OR_RETURN(std::string folder, person->IdentityDir());
//
// Thread safety: any thread; the folder function is swapped atomically.
#ifndef TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_
#define TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tavry::reconcile {

inline const base::Error ErrNoIdentityFolder =
    base::Error::New("this build cannot locate a configuration folder for identities");

class PersonContext {
 public:
  using DirFunc = std::function<base::Result<std::string>()>;

  PersonContext() = default;
  // A person whose identity folder is `dir`.
  explicit PersonContext(std::string dir);
  PersonContext(const PersonContext&) = delete;
  PersonContext& operator=(const PersonContext&) = delete;

  // Installs the function that names the identity folder (an empty one removes it); the
  // function it replaced.
  DirFunc SetIdentityDir(DirFunc dir);
  // What the installed function returns; ErrNoIdentityFolder with none installed.
  base::Result<std::string> IdentityDir() const;
  // The identity file "user.json" in the identity folder; the folder's error unchanged, and
  // ErrNoIdentityFolder for an empty folder.
  base::Result<std::string> RootPath() const;

 private:
  std::atomic<std::shared_ptr<const DirFunc>> dir_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PERSON_CONTEXT_H_
