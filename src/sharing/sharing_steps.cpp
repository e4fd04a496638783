#include "sharing/sharing_steps.h"

namespace tavry::sharing {

void SharingSteps::PublishDeviceBoxes() {
  Record("boxes");
  boxes_.Publish();
}

}  // namespace tavry::sharing
