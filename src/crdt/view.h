// View: a document read as it stood at fixed heads, through the same reads as the document.
//
//   View then = doc.View(old_heads);
//   then.Text(body).value();   // the body as it was at old_heads
#ifndef TAVRY_CRDT_VIEW_H_
#define TAVRY_CRDT_VIEW_H_

#include <memory>

#include "crdt/reader.h"

namespace tavry::crdt {

namespace opset {
class Clock;
}  // namespace opset

class Doc;

// A view reads the live document through a clock fixed when it was made: later ops stay
// invisible. It is valid only while the document's actor table is unchanged (loading, merging
// and applying changes may renumber actors) and while the document lives; make a new one after.
// Thread safety: as the document's.
class View : public Reader {
 public:
  // REQUIRES: `doc` outlives the view.
  View(const Doc* doc, opset::Clock clock);
  View(View&&) noexcept;
  View& operator=(View&&) noexcept;
  ~View() override;

  base::Result<ValueWithId> Get(ObjId obj, const Prop& prop) const override;
  std::vector<ValueWithId> GetAll(ObjId obj, const Prop& prop) const override;
  std::vector<std::string> Keys(ObjId obj) const override;
  base::Result<std::string> Text(ObjId obj) const override;

 private:
  const Doc* doc_;
  std::unique_ptr<const opset::Clock> clock_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_VIEW_H_
