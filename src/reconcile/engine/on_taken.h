// What creating a note does when a note already stands at its path.
#ifndef TAVRY_RECONCILE_ENGINE_ON_TAKEN_H_
#define TAVRY_RECONCILE_ENGINE_ON_TAKEN_H_

namespace tavry::reconcile {

enum class OnTaken {
  kSetBody,  // the note gets the new body, its front matter as it was
  kRefuse,   // ErrExist: the caller planned a path that a note took since, and picks another
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ON_TAKEN_H_
