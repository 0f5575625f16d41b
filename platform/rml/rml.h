// The program's retained UI engine: RML documents with RCSS style sheets, laid out with real fonts.
//
// Shaped like the subset of the UI library that the menus call: the engine's
// start and stop, font faces, contexts with their documents, elements and
// event listeners. The engine draws nothing itself: the layout leaves boxes,
// clips, paint order and positioned glyph runs (with their faces) for the
// program's drawing pass, which feeds the render interface.
//
// Elements take `display: inline` unless a sheet says otherwise, as in the
// library; a document's body is always a block. Images named by `src` have
// no size of their own until a drawing side loads them; sprites do.
// Overflow `auto` and `scroll` clip and scroll without scroll bars.
#pragma once

#include "platform/rml/context.h"
#include "platform/rml/core.h"
#include "platform/rml/element.h"
#include "platform/rml/event.h"
#include "platform/rml/font_engine.h"
#include "platform/rml/markup.h"
#include "platform/rml/paint_order.h"
#include "platform/rml/render_interface.h"
#include "platform/rml/style.h"
#include "platform/rml/style_sheet.h"
#include "platform/rml/types.h"
