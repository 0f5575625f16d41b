// The order in which a document's elements are drawn, and so hit in reverse.
#pragma once

#include "platform/rml/element.h"

#include <vector>

namespace Rml {

struct PaintItem {
    Element* element;
    bool clipped;
    Rectanglef clip; // context pixels, when clipped
};

// Back to front by stacking: z-index below 0, then the flow in document
// order, then positioned elements (z-index 0 or auto) in document order,
// then z-index above 0. Elements inside overflow other than visible carry
// the intersection of those padding boxes as their clip. Elements not
// displayed are left out; text nodes are included.
void paint_order(ElementDocument& document, std::vector<PaintItem>& out);

} // namespace Rml
