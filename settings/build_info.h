// Which build this is: written into marker files and settings.ini, and shown
// in the log banner.
#pragma once

namespace build_info {

inline constexpr const char* kVersion = "v1.0.0-rc1";
inline constexpr const char* kDate = "2026-12-10";
inline constexpr const char* kCommit = "2f3784e";
// "<version> <date> <commit>", exactly 29 bytes, no line end.
inline constexpr const char kStamp[] = "v1.0.0-rc1 2026-12-10 2f3784e";
static_assert(sizeof(kStamp) - 1 == 29);

} // namespace build_info
