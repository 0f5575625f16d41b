// The readers of the lobby's answers over any bytes: no crash, and what they
// hand on keeps its promises.
#include "online/lobby_answers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    online::TurnAnswer turn;
    // No name service while fuzzing: every host "resolves" to itself.
    online::read_turn_answer(body, turn, [](const std::string& host, unsigned port) {
        if (port > 65535)
            std::abort();
        return host + ":" + std::to_string(port);
    });
    int32_t count = -1;
    if (online::read_players_count(body, count) && (count < 0 || count > 1000000))
        std::abort();
    return 0;
}
