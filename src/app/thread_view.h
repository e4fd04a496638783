// A note's comment thread as the editor shows it (made by the vault's coordinator).
#ifndef TAVRY_APP_THREAD_VIEW_H_
#define TAVRY_APP_THREAD_VIEW_H_

#include "reconcile/coordinator/notes/thread_view.h"

namespace tavry::app {

using reconcile::CommentView;
using reconcile::HunkView;
using reconcile::ReactionView;
using reconcile::SuggestionView;
using reconcile::ThreadsView;
using reconcile::ThreadView;

}  // namespace tavry::app

#endif  // TAVRY_APP_THREAD_VIEW_H_
