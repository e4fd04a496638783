// The sample's attachment: a small PNG picture drawn here, so the generator needs no file of its
// own. Pure; any thread.
#ifndef TAVRY_SAMPLEVAULT_SAMPLE_PICTURE_H_
#define TAVRY_SAMPLEVAULT_SAMPLE_PICTURE_H_

#include <string>

namespace tavry::samplevault {

// A 96 × 64 RGB picture (a sky, a hill and a shed) as PNG bytes; the same bytes on every call.
std::string SketchPng();

}  // namespace tavry::samplevault

#endif  // TAVRY_SAMPLEVAULT_SAMPLE_PICTURE_H_
