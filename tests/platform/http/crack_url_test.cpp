/*
 * Checks how zknet::http::crack_url splits an address into host, port, secure flag and path, and
 * when it returns false instead. One test walks a table of good and bad addresses; the other pins
 * the exact lengths at which a host or a target becomes too long.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>

namespace {

TEST(CrackUrl, SplitsWhatTheLobbyAddressesUse)
{
    // Rows that expect a refusal give only url and ok, which leaves their host and path null.
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
        bool secure;
        const char* path;
    } cases[] = {
        {"https://lobby.example/v1/turn", true, "lobby.example", 443, true, "/v1/turn"},
        {"http://127.0.0.1:8080/v1/online?x=1", true, "127.0.0.1", 8080, false, "/v1/online?x=1"},
        {"HTTPS://Lobby.example", true, "Lobby.example", 443, true, "/"},
        {"http://[::1]:7/a", true, "::1", 7, false, "/a"},
        {"http://[::1]/a", true, "::1", 80, false, "/a"},
        {"https://h:444?q", true, "h", 444, true, "/?q"},
        {"http://h:/p#frag", true, "h", 80, false, "/p"},
        {"ftp://h/p", false},
        {"https//h/p", false},
        {"https://", false},
        {"https://h:0/", false},
        {"https://h:65536/", false},
        {"https://h:8x/", false},
        {"https://[::1/", false},
        {"https://user:pw@h/", false},
        {"https://h/a b", false},
    };
    for (const Case& c : cases) {
        std::string host;
        std::string path;
        uint16_t port = 0;
        bool secure = false;
        bool ok = zknet::http::crack_url(c.url, host, port, secure, path);
        ASSERT_EQ(ok, c.ok) << c.url;
        // This has to come before the comparisons below: comparing a std::string with the null
        // host of a refused row is undefined.
        if (!ok)
            continue;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(secure, c.secure) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
    }
}

TEST(CrackUrl, RefusesTooLongHostsAndTargets)
{
    std::string host;
    std::string path;
    uint16_t port = 0;
    bool secure = false;
    // The leading slash counts: 2046 letters make a path of 2047 characters, which passes, and one
    // letter more is refused.
    EXPECT_TRUE(zknet::http::crack_url("https://h/" + std::string(2046, 'a'), host, port, secure, path));
    EXPECT_FALSE(zknet::http::crack_url("https://h/" + std::string(2047, 'a'), host, port, secure, path));
    EXPECT_TRUE(zknet::http::crack_url("https://" + std::string(255, 'h') + "/", host, port, secure, path));
    EXPECT_FALSE(zknet::http::crack_url("https://" + std::string(256, 'h') + "/", host, port, secure, path));
}

} // namespace
