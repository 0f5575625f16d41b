// Which build this is: written into marker files and settings.ini, and shown
// in the log banner.
#pragma once

#include <cstddef>

namespace build_info {

inline constexpr const char* kVersion = "v1.0.0-rc1";
inline constexpr const char* kDate = "2026-12-10";
// The first seven hexadecimal digits of the commit the build was configured
// from, or "unknown" for a source tree that is no git checkout.
extern const char kCommit[];
// "<version> <date> <commit>", exactly kStampSize bytes, no line end.
extern const char kStamp[];
inline constexpr size_t kStampSize = 29;

} // namespace build_info
