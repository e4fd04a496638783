// A part of the vault service that a layer above the host makes on first use (the agent door),
// so that the host holds it without including that layer. The service stops it first at
// shutdown, before any vault closes, and destroys it before anything else it owns.
#ifndef TAVRY_TAVRY_HOST_UPPER_PART_H_
#define TAVRY_TAVRY_HOST_UPPER_PART_H_

namespace tavry {

class UpperPart {
 public:
  virtual ~UpperPart() = default;
  // Called once the service shuts down (or at once when the part is made after that): no call
  // may start through the part afterwards.
  virtual void Stop() = 0;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_UPPER_PART_H_
