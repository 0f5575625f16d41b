// The swatch book's way to a preview board of its own.
#pragma once

#include "customise/swatch_book.h"

#include <memory>
#include <string>

namespace zk4preview {

// Makes and opens a preview of the game zip `version` at picture scale 1,
// drawn on the CPU, for the book's worker.
std::unique_ptr<swatches::PreviewPort> make_swatch_preview(const std::string& version);

} // namespace zk4preview
