// UDP sockets on loopback for tests: a port that nothing uses right now, for
// a program or a client to host on, and a socket bound to a fresh one.
#pragma once

namespace zktest {

// A UDP socket bound to a port of 127.0.0.1 that the system hands out (-1
// when it can't be made); `port` is set to that port.
int bind_loopback_udp(unsigned& port, bool close_on_exec = false);

unsigned free_udp_port();

} // namespace zktest
