#include "reconcile/coordinator/person_context.h"

#include "base/path.h"

namespace tavry::reconcile {

PersonContext::PersonContext(std::string dir) {
  SetIdentityDir([dir = std::move(dir)] { return base::Result<std::string>(dir); });
}

PersonContext::DirFunc PersonContext::SetIdentityDir(DirFunc dir) {
  std::shared_ptr<const DirFunc> next;
  if (dir) next = std::make_shared<const DirFunc>(std::move(dir));
  std::shared_ptr<const DirFunc> before = dir_.exchange(std::move(next));
  return before ? *before : DirFunc();
}

base::Result<std::string> PersonContext::IdentityDir() const {
  std::shared_ptr<const DirFunc> dir = dir_.load();
  if (!dir) return ErrNoIdentityFolder;
  return (*dir)();
}

base::Result<std::string> PersonContext::RootPath() const {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, IdentityDir());
  if (dir.empty()) return ErrNoIdentityFolder;
  return base::JoinPath(dir, "user.json");
}

}  // namespace tavry::reconcile
