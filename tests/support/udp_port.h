// A UDP port on loopback that nothing uses right now, for tests that give
// a program or a client a port to host on.
#pragma once

namespace zktest {

unsigned free_udp_port();

} // namespace zktest
