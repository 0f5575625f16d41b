// CD-ROM Mode 1 sector framing: the sync pattern and the P/Q parity that the
// CD codecs leave out when they can be recomputed.
#pragma once

#include <cstdint>

namespace chd {

inline constexpr uint32_t kCdSyncBytes = 12;
inline constexpr uint32_t kCdEccP = 0x81C;  // 172 bytes of P parity
inline constexpr uint32_t kCdEccQ = 0x8C8;  // 104 bytes of Q parity

extern const uint8_t cd_sync_header[kCdSyncBytes];

// Fills bytes 0x81C-0x92F of a 2,352-byte Mode 1 sector from its header,
// user data and EDC (bytes 12-0x81B).
void cd_ecc_generate(uint8_t* sector);

} // namespace chd
