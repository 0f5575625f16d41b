// The words of version mismatches and of the lobby's refusals.
#include "online/online.h"

#include <gtest/gtest.h>

namespace {

// The cases build both players' versions from this one base, so a "+stage" suffix is the only
// difference unless a case writes out another base.
const std::string V = "zk4-online-27";

std::string param(const tr::line& l, const std::string& name)
{
    for (const auto& p : l.params) {
        if (p.first == name)
            return p.second.text;
    }
    return "<none>";
}

// A key is expected only where the sentence has ", you have " after the opponent's version and
// both bases are equal. The case with " and you have" differs in that one joint and comes back
// unchanged.
TEST(VersionApart, StageSelectIsNamedWhenItIsTheOnlyDifference)
{
    struct Case {
        std::string text;
        std::string mine;
        int key;  // -1: the text itself comes back
    } cases[] = {
        {"Your opponent has " + V + "+stage, you have " + V + ": update.", V, tr::APART_STAGE_THEIRS},
        {"Your opponent has " + V + ", you have " + V + "+stage: update.", V + "+stage", tr::APART_STAGE_MINE},
        {"The host has " + V + "+stage, you have " + V + ".", V, tr::APART_STAGE_THEIRS},
        // Different bases: a real version mismatch, whatever "+stage" says.
        {"Your opponent has zk4-online-26+stage, you have " + V + ".", V, -1},
        {"Your opponent has " + V + "+stage and you have " + V, V, -1},
        {"Something else went wrong.", V, -1},
        {"short", V, -1},
        // ", you have " before the prefix does not count.
        {", you have " + V + ". Your opponent has " + V + "+stage", V, -1},
    };
    for (const Case& k : cases) {
        tr::line got = version_apart(k.text, k.mine);
        EXPECT_EQ(got.key, k.key) << k.text;
        if (k.key == -1) {
            EXPECT_EQ(got.text, k.text);
        }
    }
    // The first argument is the other player's version. Equal versions give an empty line, even
    // with "+stage" on both. In the third check the bases match and "+x" against "+y" is ignored,
    // so the stage suffix on their side decides.
    EXPECT_TRUE(stage_apart(V + "+stage", V + "+stage").empty());
    EXPECT_TRUE(stage_apart(V, V).empty());
    EXPECT_EQ(stage_apart(V + "+stage+x", V + "+y").key, tr::APART_STAGE_THEIRS);
}

// Status 0 stands for no answer at all, so its body is not consulted. The three kinds of 403 are
// told apart by the error word, and an error that is no string, such as 7, falls back to the
// general line.
TEST(LobbyError, EachRefusalHasItsLine)
{
    auto reply = [](int status, const std::string& body) {
        zknet::http::Reply r;
        r.status = status;
        r.body = body;
        return r;
    };
    struct Case {
        zknet::http::Reply reply;
        int key;
    } cases[] = {
        {reply(0, "{\"error\":\"no_room\"}"), tr::ONLINE_DOWN},
        {reply(404, "{\"error\":\"no_room\"}"), tr::LOBBY_NO_ROOM},
        {reply(409, "{\"error\":\"full\"}"), tr::LOBBY_ROOM_FULL},
        {reply(403, "{\"error\":\"rom\"}"), tr::LOBBY_HOST_OTHER_ROM},
        {reply(429, "{\"error\":\"busy\"}"), tr::LOBBY_BUSY},
        {reply(403, "{\"error\":\"game\"}"), tr::LOBBY_OTHER_GAME},
        {reply(403, "{\"error\":\"version\",\"host_version\":\"   \"}"), tr::LOBBY_HOST_OTHER_VERSION},
        {reply(403, "{\"error\":\"version\",\"host_version\":\"" + V + "+stage\"}"), tr::APART_STAGE_THEIRS},
        {reply(503, "<html>down</html>"), tr::LOBBY_PROBLEM},
        {reply(400, "{\"error\":7}"), tr::LOBBY_PROBLEM},
    };
    for (const Case& k : cases)
        EXPECT_EQ(lobby_error(k.reply, "KXQ4M7", V, "").key, k.key) << k.reply.status << " " << k.reply.body;

    EXPECT_EQ(param(lobby_error(reply(404, "{\"error\":\"no_room\"}"), "KXQ-4M7", V, ""), "code"), "KXQ-4M7");
    EXPECT_EQ(param(lobby_error(reply(503, "x"), "", V, ""), "status"), "503");
    // An empty last argument names the default zip, while "abc" becomes "abc.zip".
    EXPECT_EQ(param(lobby_error(reply(403, "{\"error\":\"rom\"}"), "", V, ""), "zip"), "zk4halvn.zip");
    EXPECT_EQ(param(lobby_error(reply(403, "{\"error\":\"rom\"}"), "", V, "abc"), "zip"), "abc.zip");

    // The host's version is shown only with its harmless characters.
    tr::line version = lobby_error(reply(403, "{\"error\":\"version\",\"host_version\":\" <b>zk4 online-26</b> \"}"),
        "", V, "");
    EXPECT_EQ(version.key, tr::LOBBY_HOST_VERSION);
    // Spaces, angle brackets and the slash are dropped while letters, digits and the hyphen stay,
    // so the b of each tag is left at either end.
    EXPECT_EQ(param(version, "theirs"), "bzk4online-26b");
    EXPECT_EQ(param(version, "mine"), V);
}

// A code that fails the check becomes empty and is not repaired: "de" is not raised to "DE", nor
// "DEU" cut to two letters.
TEST(CountryCode, OnlyTwoUpperCaseLetters)
{
    EXPECT_EQ(country_code("DE"), "DE");
    for (const char* bad : {"de", "D", "DEU", "D1", ""})
        EXPECT_EQ(country_code(bad), "") << bad;
}

} // namespace
