/*
 * Pins down the texts that online play shows and accepts: masked addresses, ids, keys, country
 * codes and lobby URLs. The longer groups are tables run through one loop, which prints the input
 * of a failing row. The helpers are called with plain values, so those tests can run in any order.
 * The default lobby is the exception: it is read from the environment, so its test changes
 * ZK_LOBBY for the whole process and puts it back at the end.
 */
#include "online/online.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(OnlineTexts, MaskAddresses)
{
    struct Case {
        // An IPv4 address loses its last group; an IPv6 address keeps its text up to the second
        // colon. So "2001:db8::7." becomes "2001:db8:" plus "..." plus the sentence's own full
        // stop, which makes four dots.
        const char* in;
        const char* out;
    } cases[] = {
        {"no address here", "no address here"},
        {"version 1.2.3", "version 1.2.3"},
        {"1.2.3.4.5", "1.2.3.4.5"},  // a fifth group: no address
        {"a1.2.3.4", "a1.2.3.x"},
        {"1234.2.3.4", "1234.2.3.4"},
        {"to 192.0.2.23:7700 now", "to 192.0.2.x:7700 now"},
        {"at the end 10.0.0.255", "at the end 10.0.0.x"},
        {"1.2.3.", "1.2.3."},
        {"two 1.2.3.4, 5.6.7.8", "two 1.2.3.x, 5.6.7.x"},
        {"[::1]", "[::...]"},
        {"[fe80::1]:9", "[fe80::...]:9"},
        {"[2001:db8:5a4b::1]:7", "[2001:db8:...]:7"},
        {"[ab]", "[ab]"},
        {"[host.example]:5", "[host.example]:5"},
        {"[1.2.3.4]", "[:...]"},  // fewer than two colons inside
        // Bare IPv6 addresses, as a host typed or resolved them.
        {"joining fe80::1, port 7700", "joining fe80::..., port 7700"},
        {"joining 2001:db8::7.", "joining 2001:db8:...."},
        {"from ::ffff:192.0.2.1 on", "from ::... on"},
        {"2001:db8:0:0:0:0:0:1", "2001:db8:..."},
        {"at 12:30:45 and dead:beef", "at 12:30:45 and dead:beef"},  // no IPv6 address
        {"fe80::1x", "fe80::1x"},
        {"online: (test) hosting", "online: (test) hosting"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask_addresses(c.in), c.out) << c.in;
}

TEST(OnlineTexts, ShortAddressesAndLists)
{
    EXPECT_EQ(short_address(""), "none");
    EXPECT_EQ(short_address("192.0.2.5:7700"), "192.0.2.x:7700");
    // Without a port the text comes back as it was, where mask_addresses would replace the last
    // group.
    EXPECT_EQ(short_address("192.0.2.5"), "192.0.2.5");
    EXPECT_EQ(short_address("[2001:db8:5a4b::1]:7"), "[2001:db8:...]:7");
    EXPECT_EQ(short_address("[::1]:7"), "[::1...]:7");  // the port only once
    EXPECT_EQ(addresses_text({}), "none");
    EXPECT_EQ(addresses_text({"192.0.2.5:1"}), "192.0.2.x:1");
    EXPECT_EQ(addresses_text({"192.0.2.5:1", "host:2"}), "192.0.2.x:1, host:2");
}

TEST(OnlineTexts, IdsKeysAndCountries)
{
    EXPECT_EQ(hex_id(0xABCull), "0000000000000abc");
    EXPECT_FALSE(is_hex_key("", 0));
    EXPECT_FALSE(is_hex_key(std::string(65, 'a'), 0));
    EXPECT_TRUE(is_hex_key(std::string(64, 'F'), 0));
    // With 0 as the second argument, lengths such as 31 and 64 pass, while an empty key and 65
    // digits don't. With 32, a key of 31 digits is too short.
    EXPECT_TRUE(is_hex_key(std::string(31, '0'), 0));
    EXPECT_FALSE(is_hex_key(std::string(31, '0'), 32));
    EXPECT_TRUE(is_hex_key(std::string(32, 'c'), 32));
    EXPECT_FALSE(is_hex_key("abcg", 0));
    EXPECT_EQ(country_code("DE"), "DE");
    // Lower case is refused with an empty text, not converted.
    EXPECT_EQ(country_code("de"), "");
    EXPECT_EQ(country_code("DEU"), "");
}

TEST(OnlineTexts, LocalLobbies)
{
    struct Case {
        const char* url;
        bool local;
    } cases[] = {
        {"http://localhost", true},
        {"http://localhost:8080/", true},
        {"http://localhost/v1", true},
        {"http://localhost8080", false},
        {"http://LOCALHOST:80", false},
        {"http://127.0.0.1:5", true},
        {"http://127.0.0.10", false},
        {"http://[::1]:9", true},
        {"https://localhost", false},
        {"http://example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_local_lobby(c.url), c.local) << c.url;
}

TEST(OnlineTexts, DefaultLobbyComesFromTheEnvironmentWithoutTrailingSlashes)
{
    const char* old = std::getenv("ZK_LOBBY");
    // Copied before the first setenv, which may invalidate the pointer from getenv. After that,
    // old is only tested for null.
    std::string kept = old ? old : "";
    setenv("ZK_LOBBY", "https://lobby.test//", 1);
    EXPECT_EQ(default_lobby(), "https://lobby.test");
    setenv("ZK_LOBBY", "///", 1);
    // A value of nothing but slashes strips down to an empty address; the built-in one doesn't
    // step in.
    EXPECT_EQ(default_lobby(), "");
    setenv("ZK_LOBBY", "", 1);
    // An empty variable counts as an unset one, so both must give the same built-in address.
    std::string built_in = default_lobby();
    unsetenv("ZK_LOBBY");
    EXPECT_EQ(default_lobby(), built_in);
    if (old)
        setenv("ZK_LOBBY", kept.c_str(), 1);
}

} // namespace
