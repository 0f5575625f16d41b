// test-lobby: the tests' lobby as a program, for trying the client by hand
// or from another process.
//
//   test-lobby [--tls] [--turn HOST:PORT:USER:CREDENTIAL]... [--country CC]
//              [--hold MS] [METHOD PATH STATUS BODY]...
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

namespace {

// HOST:PORT:USER:CREDENTIAL, split at its first three colons.
bool turn_server(const std::string& text, zktest::Lobby::TurnServer& out)
{
    size_t a = text.find(':');
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    size_t c = b == std::string::npos ? b : text.find(':', b + 1);
    if (c == std::string::npos)
        return false;
    out.host = text.substr(0, a);
    out.port = unsigned(std::atoi(text.substr(a + 1, b - a - 1).c_str()));
    out.username = text.substr(b + 1, c - b - 1);
    out.credential = text.substr(c + 1);
    return !out.host.empty() && out.port > 0;
}

int usage()
{
    std::fprintf(stderr, "usage: test-lobby [--tls] [--turn HOST:PORT:USER:CREDENTIAL]... [--country CC] [--hold MS] "
                         "[METHOD PATH STATUS BODY]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int i = 1;
    bool tls = false;
    std::vector<zktest::Lobby::TurnServer> servers;
    std::string country;
    int hold = -1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--tls") {
            tls = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        zktest::Lobby::TurnServer server;
        if (option == "--turn" && turn_server(value, server))
            servers.push_back(server);
        else if (option == "--country")
            country = value;
        else if (option == "--hold")
            hold = std::atoi(value.c_str());
        else
            return usage();
    }
    if ((argc - i) % 4 != 0)
        return usage();
    zktest::Lobby lobby(tls);
    lobby.turn_servers(servers);
    if (!country.empty())
        lobby.country(country);
    if (hold >= 0)
        lobby.hold_polls_ms(hold);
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
