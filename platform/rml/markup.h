// RML markup: fragments into elements, whole documents with their style sheets, entities.
#pragma once

#include "platform/rml/types.h"

namespace Rml {

class Element;
class ElementDocument;

// &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric references; anything
// else that looks like an entity stays as written.
String decode_entities(const String& text);

// Appends the elements of an RML fragment to `parent`. On markup that does
// not parse nothing is appended and `error` says why.
bool parse_fragment(const String& rml, Element& parent, String& error);

// Fills a document from RML text: the style sheets its head links or holds,
// its title, and its body. Style problems are appended to `problems`; false
// with `error` when the markup does not parse or has no <rml> root.
bool parse_document(const String& rml, ElementDocument& document, StringList& problems, String& error);

// The strict check for shipped documents: markup errors and every problem of
// the linked and inline style sheets and of style attributes. Empty when the
// document stays inside the supported subset.
StringList check_document(const String& rml, const String& source_url);
StringList check_document_file(const String& path);
StringList check_style_sheet_file(const String& path);

bool read_text_file(const String& path, String& out);

} // namespace Rml
