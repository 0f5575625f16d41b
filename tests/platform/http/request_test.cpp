/*
 * Runs the HTTP client calls (request, Client and stream) against a Lobby that each test starts
 * for itself. A test registers answers by method and path, makes its calls, then compares the
 * returned Reply with what it expects and, where it matters, with what the lobby recorded. The
 * quitting flag and the trusted certificates are global to the process, so the fixture puts both
 * back after each test.
 */
#include "platform/http/http.h"
#include "tests/support/lobby/lobby.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using zknet::http::Reply;
using zktest::Lobby;

// Some failures add a varying error number after this text, so the tests compare it as a prefix.
const std::string kNotReached = "couldn't reach the online service";

class Request : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early; a quitting flag left set would make the requests
    // of later tests fail.
    void TearDown() override
    {
        zknet::http::quitting.store(false);
        zknet::http::set_trusted_certificates("");
    }
};

TEST_F(Request, CarriesMethodBodyAndContentTypeAndKeepsTheStatus)
{
    Lobby lobby;
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"servers\":[]}"});
    lobby.answer("GET", "/v1/online", Lobby::Answer{500, "{\"error\":\"busy\"}"});
    lobby.answer("GET", "/moved", Lobby::Answer{302, "elsewhere", "/v1/online"});

    // The last two arguments are the time limit and the cap on the body's size.
    Reply r = zknet::http::request("POST", lobby.url() + "/v1/turn", "{\"game\":\"g\"}", 3000, 65536);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"servers\":[]}");
    EXPECT_EQ(r.error, "");

    // A server's failure is a reply, not an error.
    r = zknet::http::request("GET", lobby.url() + "/v1/online?x=1", "", 3000, 65536);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "{\"error\":\"busy\"}");
    EXPECT_EQ(r.error, "");

    // Redirects come back as they are.
    r = zknet::http::request("GET", lobby.url() + "/moved", "", 3000, 65536);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.body, "elsewhere");

    auto got = lobby.received();
    // An ASSERT, because the lines below index three entries.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].body, "{\"game\":\"g\"}");
    EXPECT_EQ(got[0].content_type, "application/json");
    EXPECT_EQ(got[1].method, "GET");
    EXPECT_EQ(got[1].target, "/v1/online?x=1");
    // The header goes with a GET too.
    EXPECT_EQ(got[1].content_type, "application/json");
    EXPECT_EQ(got[2].path, "/moved");
    // Only the direct request from above is counted. Had the client followed the 302 to this path,
    // there would be two.
    EXPECT_EQ(lobby.received("/v1/online").size(), 1u);
}

TEST_F(Request, CutsTheBodyAtItsCap)
{
    Lobby lobby;
    lobby.answer("GET", "/exact", Lobby::Answer{200, std::string(1000, 'a')});
    lobby.answer("GET", "/long", Lobby::Answer{200, std::string(300000, 'b')});
    // A body of exactly the cap, 1000 bytes, comes back whole.
    Reply r = zknet::http::request("GET", lobby.url() + "/exact", "", 3000, 1000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), 1000u);
    r = zknet::http::request("GET", lobby.url() + "/long", "", 3000, 70000);
    EXPECT_EQ(r.status, 200);
    EXPECT_LE(r.body.size(), 70000u);
    // The expected string takes its length from the reply, so the content is checked wherever
    // below the cap the cut falls. The cut itself shows neither in the status nor in the error.
    EXPECT_EQ(r.body, std::string(r.body.size(), 'b'));
    EXPECT_EQ(r.error, "");
}

TEST_F(Request, FailuresAreTexts)
{
    std::string down_url;
    {
        // The lobby is destroyed at the end of this block, so the copied address leads to a port
        // where it no longer listens.
        Lobby gone;
        down_url = gone.url();
    }
    Reply r = zknet::http::request("POST", down_url + "/v1/turn", "{}", 2000, 65536);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 looks only at the start of the string, so a result of 0 means "begins
    // with".
    EXPECT_EQ(r.error.rfind(kNotReached + " (error ", 0), 0u) << r.error;

    r = zknet::http::request("POST", "ftp://127.0.0.1/x", "{}", 2000, 65536);
    EXPECT_EQ(r.error, "a bad address for the online service");

    Lobby slow;
    // The answer is held back for 3000 while the request below allows 300, so the time limit runs
    // out first.
    slow.answer("POST", "/v1/random", Lobby::Answer{200, "{}", "", 3000});
    r = zknet::http::request("POST", slow.url() + "/v1/random", "{}", 300, 65536);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error.rfind(kNotReached, 0), 0u) << r.error;
    // The counter has to be back at 0 after failures too, not only after replies.
    EXPECT_EQ(zknet::http::in_flight.load(), 0);
}

TEST_F(Request, NothingGoesOutOnceQuitting)
{
    Lobby lobby;
    zknet::http::quitting.store(true);
    Reply r = zknet::http::request("POST", lobby.url() + "/v1/close", "{}", 2000, 65536);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "quitting");
    zknet::http::Client client;
    EXPECT_EQ(client.request("POST", lobby.url() + "/v1/close", "{}", 2000).error, "quitting");
    zknet::http::quitting.store(false);
    // A request after the flag cleared shows that the lobby was up all along.
    lobby.answer("POST", "/v1/close", Lobby::Answer{200, "{}"});
    EXPECT_EQ(zknet::http::request("POST", lobby.url() + "/v1/close", "{}", 2000, 65536).status, 200);
    // The one entry is the request made after the flag was cleared, so neither of the two refused
    // calls reached the lobby.
    EXPECT_EQ(lobby.received().size(), 1u);
}

TEST_F(Request, HttpsChecksTheCertificate)
{
    Lobby lobby(true);
    lobby.answer("POST", "/v1/turn", Lobby::Answer{200, "{\"ok\":true}"});
    // The lobby's own certificate is in no store the system knows.
    Reply r = zknet::http::request("POST", lobby.url() + "/v1/turn", "{}", 3000, 65536);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.empty());
    // The connection fails at the certificate check, before any request is sent, so the lobby has
    // nothing recorded.
    EXPECT_TRUE(lobby.received().empty());

    // Only the trust changes between the two calls, so the 200 below comes from the certificate
    // now being accepted.
    zknet::http::set_trusted_certificates(lobby.certificate_file());
    r = zknet::http::request("POST", lobby.url() + "/v1/turn", "{}", 3000, 65536);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}");
    // The certificate names localhost too.
    r = zknet::http::request("POST", "https://localhost:" + std::to_string(lobby.port()) + "/v1/turn", "{}", 3000, 65536);
    EXPECT_EQ(r.status, 200);
}

TEST_F(Request, AClientKeepsItsConnectionPerHostAndPort)
{
    Lobby a;
    Lobby b;
    a.answer("POST", "/push", Lobby::Answer{200, "a"});
    a.answer("POST", "/big", Lobby::Answer{200, std::string(5000, 'x')});
    b.answer("POST", "/push", Lobby::Answer{200, "b"});
    auto client = std::make_shared<zknet::http::Client>();
    EXPECT_EQ(client->request("POST", a.url() + "/push", "1", 2000).body, "a");
    EXPECT_EQ(client->request("POST", a.url() + "/push", "2", 2000).status, 200);
    EXPECT_EQ(client->request("POST", b.url() + "/push", "3", 2000).body, "b");
    EXPECT_EQ(client->request("POST", a.url() + "/push", "4", 2000).status, 200);
    auto got = a.received();
    // The lobby a saw requests 1, 2 and 4, since 3 went to b. Requests 1 and 2 share a connection,
    // but 4 comes on a new one: turning to another port gave up the old connection.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].connection, got[1].connection);
    EXPECT_NE(got[1].connection, got[2].connection);
    // A client keeps at most 4096 bytes of a reply.
    Reply r = client->request("POST", a.url() + "/big", "5", 2000);
    EXPECT_EQ(r.status, 200);
    EXPECT_LE(r.body.size(), 4096u);
    // The pointer is moved from here, so the client can't be used afterwards.
    zknet::http::let_go(std::move(client));
}

TEST_F(Request, AStreamHandsEveryPieceToItsSinkKeepsNothingAndEndsWhenTheSinkSaysSo)
{
    Lobby lobby;
    // A reply that never ends: a piece each time it is asked.
    auto pieces = std::make_shared<int>(0);
    lobby.answer("GET", "/v1/watch/live", [pieces](const Lobby::Received&) {
        Lobby::Answer a{200, ""};
        a.stream = [pieces]() -> std::optional<std::string> { return "piece" + std::to_string((*pieces)++) + ";"; };
        return a;
    });
    std::string got;
    // The sink returns false once it holds 4096 bytes. This is the only thing that ends the call
    // early, as the lobby's pieces never run out.
    Reply r = zknet::http::stream(lobby.url() + "/v1/watch/live?w=1", 3000, 3000, [&](const char* data, size_t n) {
        got.append(data, n);
        return got.size() < 4096;
    });
    // Stopping from the sink counts as a normal end, so the status is still the server's.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(got.compare(0, 14, "piece0;piece1;"), 0) << got.substr(0, 64);
    // The sink appends before it checks, so the last chunk may take the total past 4096.
    EXPECT_GE(got.size(), 4096u);

    // A stream that the server ends comes back whole through the sink.
    lobby.answer("GET", "/short", [](const Lobby::Received&) {
        Lobby::Answer a{200, ""};
        // Made anew for each request, so asking for this path again gives the text again. The
        // nullopt on the second call is what ends the stream.
        auto sent = std::make_shared<bool>(false);
        a.stream = [sent]() -> std::optional<std::string> {
            if (*sent)
                return std::nullopt;
            *sent = true;
            return std::string("all of it");
        };
        return a;
    });
    got.clear();
    r = zknet::http::stream(lobby.url() + "/short", 3000, 3000, [&](const char* data, size_t n) {
        got.append(data, n);
        return true;
    });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(got, "all of it");

    zknet::http::quitting.store(true);
    // The same address gave 200 just before, so the refusal comes from the flag alone.
    r = zknet::http::stream(lobby.url() + "/short", 3000, 3000, [](const char*, size_t) { return true; });
    EXPECT_EQ(r.error, "quitting");
}

} // namespace
