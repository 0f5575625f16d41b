// A STUN server for the online tests: on 127.0.0.1 and a port the system
// picks, it answers every Binding request with the address it came from,
// as a server on the internet tells a player its public address.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace zktest {

class StunResponder {
public:
    StunResponder();
    ~StunResponder();
    StunResponder(const StunResponder&) = delete;
    StunResponder& operator=(const StunResponder&) = delete;

    // "127.0.0.1:PORT".
    std::string address() const;
    int answered() const { return answers.load(); }

private:
    int sock = -1;
    unsigned port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread thread;
};

} // namespace zktest
