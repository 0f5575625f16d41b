// test-lobby: the tests' lobby as a program, for trying the client by hand
// or from another process.
//
//   test-lobby [--tls] [METHOD PATH STATUS BODY]...
//
// Prints "url URL" (and "certificate FILE" with --tls); each line typed on
// standard input prints the requests received since, one line each; it
// stops when standard input closes.
#include "tests/support/lobby/lobby.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int i = 1;
    bool tls = false;
    if (i < argc && std::strcmp(argv[i], "--tls") == 0) {
        tls = true;
        ++i;
    }
    if ((argc - i) % 4 != 0) {
        std::fprintf(stderr, "usage: test-lobby [--tls] [METHOD PATH STATUS BODY]...\n");
        return 2;
    }
    zktest::Lobby lobby(tls);
    for (; i + 3 < argc; i += 4)
        lobby.answer(argv[i], argv[i + 1], zktest::Lobby::Answer{std::atoi(argv[i + 2]), argv[i + 3]});
    std::printf("url %s\n", lobby.url().c_str());
    if (tls)
        std::printf("certificate %s\n", lobby.certificate_file().c_str());
    std::fflush(stdout);
    size_t shown = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto all = lobby.received();
        for (; shown < all.size(); ++shown)
            std::printf("%s %s %s\n", all[shown].method.c_str(), all[shown].target.c_str(), all[shown].body.c_str());
        std::fflush(stdout);
    }
    return 0;
}
