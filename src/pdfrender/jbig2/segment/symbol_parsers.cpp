// Symbol dictionary and text region segments.
#include "pdfrender/jbig2/segment/document.h"

namespace tavry::jbig2::segment {

DecodeStatus ParseSymbolDict(Document* doc, Segment*) {
  return doc->Fail("symbol dictionary: ", state::ErrUnsupportedFeature);
}

DecodeStatus ParseTextRegion(Document* doc, Segment*) {
  return doc->Fail("text region: ", state::ErrUnsupportedFeature);
}

}  // namespace tavry::jbig2::segment
