// The build's commit, given by the build configuration.
#include "settings/build_info.h"

#ifndef ZK_BUILD_COMMIT
#define ZK_BUILD_COMMIT "unknown"
#endif

namespace build_info {

const char kCommit[] = ZK_BUILD_COMMIT;
const char kStamp[] = "v1.0.0-rc1 2026-12-10 " ZK_BUILD_COMMIT;
static_assert(sizeof(kCommit) == 8, "the commit is seven characters");
static_assert(sizeof(kStamp) - 1 == kStampSize);

} // namespace build_info
