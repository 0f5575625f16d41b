// The serial-to-JVS bridge on port A and the JVS I/O board behind it.
#include "tests/board/serial/serial_fixture.h"

#include <numeric>
#include <string>

namespace {

using namespace serialtest;
namespace in = orvex2::jvs_input;

// The checksum and length of a reply packet are consistent.
::testing::AssertionResult well_formed(const Bytes& p)
{
    if (p.size() < 5 || p.size() > orvex2::kJvsReplySize)
        return ::testing::AssertionFailure() << "size " << p.size();
    if (p[0] != 0xE0 || p[1] != 0x00 || p[2] != p.size() - 3)
        return ::testing::AssertionFailure() << "header";
    uint8_t sum = static_cast<uint8_t>(std::accumulate(p.begin() + 1, p.end() - 1, 0));
    if (sum != p.back())
        return ::testing::AssertionFailure() << "checksum";
    return ::testing::AssertionSuccess();
}

class Jvs : public SerialBus {
protected:
    Bytes reply(const Bytes& request)
    {
        Bytes out(orvex2::kJvsReplySize);
        out.resize(bus.jvs_reply(request.data(), static_cast<uint32_t>(request.size()), out.data()));
        return out;
    }
    // The status and reports of a reply, without E0 00 L and the checksum.
    Bytes body(const Bytes& request)
    {
        Bytes r = reply(request);
        EXPECT_TRUE(well_formed(r));
        return r.size() < 5 ? Bytes{} : Bytes(r.begin() + 3, r.end() - 1);
    }
    // A send subcommand with the packet fields of a long request.
    Bytes send(uint8_t subcommand, uint8_t channel, uint8_t node, const Bytes& payload)
    {
        Bytes d = {subcommand, 0, 0, 0, 0, channel, node, static_cast<uint8_t>(payload.size())};
        d.insert(d.end(), payload.begin(), payload.end());
        return bridge(d);
    }
    // The JVS replies buffered in a channel, fetched with subcommand 0x15.
    std::vector<Bytes> fetch(uint8_t channel)
    {
        Bytes frame = bridge({0x15, channel});
        std::vector<Bytes> replies;
        if (frame.size() < 23 || frame[4] != 0x16)
            return replies;
        for (size_t at = 23; at + 3 <= frame.size() && frame[at] == 0x01;) {
            size_t n = frame[at + 2];
            replies.emplace_back(frame.begin() + at + 3, frame.begin() + at + 3 + n);
            at += 3 + n;
        }
        return replies;
    }
};

TEST_F(Jvs, FixedReplies)
{
    struct Case {
        Bytes request, reply;
    } cases[] = {
        {{0xF0, 0xD9}, {}},
        {{0xF1, 0x02}, {}},
        {{0xF1}, {}},
        {{0xF1, 0x01}, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x05, 0x0B}},
        {{0x11}, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x11, 0x17}},
        {{0x12}, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x20, 0x26}},
        {{0x13}, {0xE0, 0x00, 0x04, 0x01, 0x01, 0x10, 0x16}},
        {{0x15, 'A', 'B', 0}, {0xE0, 0x00, 0x03, 0x01, 0x01, 0x05}},
        {{0x70, 0x00, 0x02}, {0xE0, 0x00, 0x06, 0x01, 0x01, 0x02, 0x03, 0x01, 0x0E}},
        {{0x99}, {0xE0, 0x00, 0x02, 0x02, 0x04}},
        {{0x24}, {0xE0, 0x00, 0x03, 0x01, 0x02, 0x06}},  // I/O range, unknown command
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        EXPECT_EQ(reply(c.request), c.reply);
    }
    EXPECT_EQ(body({0x14}), (Bytes{0x01, 0x01, 0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x08, 0x10,
                                   0x00, 0x12, 0x06, 0x00, 0x00, 0x00}));
    Bytes wide = body({0x70, 0x00, 0x03});
    EXPECT_EQ(wide.size(), 3u + 16);
    EXPECT_EQ(wide[2], 0x10);
}

TEST_F(Jvs, IdentifyReply)
{
    Bytes r = reply({0x10});
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(r[2], 61);
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 5), (Bytes{0x01, 0x01}));
    std::string text(r.begin() + 5, r.end() - 2);
    EXPECT_EQ(text, "ZARN ENTERPRISES,LTD.;I/O BD JVS;" + std::string(orvex2::placeholder::kIoBoardPartNumber) +
                        " ;Ver1.00;98/10");
    EXPECT_EQ(r[62], 0);
}

TEST_F(Jvs, SwitchReports)
{
    struct Case {
        std::string name;
        uint32_t p1, p2;
        Bytes request, data;  // data: after the status and the report byte
    } cases[] = {
        {"two players, two bytes", in::kStart | in::kPush3, in::kUp | in::kPush1, {0x20, 0x02, 0x02},
         {0x00, 0x80, 0x80, 0x22, 0x00}},
        {"one byte per player", in::kStart | in::kPush3, in::kUp, {0x20, 0x02, 0x01}, {0x00, 0x80, 0x20}},
        {"past four players", 0, 0, {0x20, 0x07, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"test switch from player 1", in::kTest, in::kTest, {0x20, 0x01, 0x02}, {0x80, 0x00, 0x00}},
        {"left with right", in::kLeft | in::kRight | in::kPush2, 0, {0x20, 0x01, 0x01}, {0x00, 0x01}},
        {"left, right and down", in::kLeft | in::kRight | in::kDown, 0, {0x20, 0x01, 0x01}, {0x00, 0x10}},
        {"up with down", in::kUp | in::kDown | in::kRight, 0, {0x20, 0x01, 0x01}, {0x00, 0x04}},
        {"all four", in::kUp | in::kDown | in::kLeft | in::kRight, 0, {0x20, 0x01, 0x01}, {0x00, 0x00}},
        {"coin and test bits stay out", in::kCoin | in::kTest, in::kCoin, {0x20, 0x02, 0x02},
         {0x80, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.input = {c.p1, c.p2, 0, 0};
        Bytes expected = {0x01, 0x01};
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(body(c.request), expected);
    }
    EXPECT_EQ(bus.input[0], in::kCoin | in::kTest);  // cleaning does not change the words
}

TEST_F(Jvs, InputAndOutputCommandsInSequence)
{
    bus.input = {in::kStart, in::kCoin, 0, 0};
    EXPECT_EQ(body({0x20, 0x02, 0x01, 0x21, 0x02, 0x22, 0x02, 0x23, 0x01, 0x25, 0x00, 0x30, 0x02, 0x00, 0x01, 0x32,
                    0x02, 0xAA, 0xBB, 0x33, 0x01, 0x00, 0x74, 0x01, 0x00}),
              (Bytes{0x01, 0x01, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x80, 0x00, 0x80, 0x00, 0x01, 0x00,
                     0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x0F}));
    EXPECT_EQ(bus.coins[1], 0);  // counted, then decreased
    EXPECT_EQ(bus.outputs, 0xBBAAu);
    // An unknown command ends the processing with report 2.
    EXPECT_EQ(body({0x20, 0x01, 0x01, 0x26, 0x20, 0x01, 0x01}), (Bytes{0x01, 0x01, 0x00, 0x80, 0x02}));
}

TEST_F(Jvs, CoinsCountPresses)
{
    auto poll = [this] {
        Bytes b = body({0x21, 0x02});
        return std::pair<int, int>{b[2] * 256 + b[3], b[4] * 256 + b[5]};
    };
    // Player 1 holds the coin switch over three polls, then presses again.
    const uint32_t p1[] = {in::kCoin, in::kCoin, in::kCoin, 0, in::kCoin, 0};
    const uint32_t p2[] = {0, in::kCoin, 0, in::kCoin, 0, in::kCoin};
    const std::pair<int, int> counts[] = {{1, 0}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
        bus.input = {p1[k], p2[k], 0, 0};
        EXPECT_EQ(poll(), counts[k]) << k;
    }
    // The report carries 14 bits; the counter keeps counting.
    bus.coins[0] = 0x3FFF;
    bus.input = {in::kCoin, 0, 0, 0};
    EXPECT_EQ(poll().first, 0);
    EXPECT_EQ(bus.coins[0], 0x4000);
    body({0x30, 0x01, 0x40, 0x01});
    EXPECT_EQ(bus.coins[0], -1);
    body({0x30, 0x05, 0x00, 0x01});  // no such slot
    EXPECT_EQ(bus.coins[0], -1);
}

TEST_F(Jvs, RepliesStayWithinOneLengthByte)
{
    // 255 analog channels would need 510 bytes: the report is left out.
    EXPECT_EQ(reply({0x22, 0xFF}), (Bytes{0xE0, 0x00, 0x02, 0x01, 0x03}));
    // Reports stop where the next one would pass L = 255.
    Bytes many;
    for (int k = 0; k < 60; ++k)
        many.insert(many.end(), {0x25, 0x00});
    Bytes r = reply(many);
    EXPECT_TRUE(well_formed(r));
    EXPECT_EQ(r.size(), 3u + 1 + 50 * 5 + 1);
    // Nothing past the limit has an effect.
    Bytes coins = many;
    coins.insert(coins.end(), {0x30, 0x01, 0x00, 0x05});
    bus.coins[0] = 7;
    reply(coins);
    EXPECT_EQ(bus.coins[0], 7);
}

TEST_F(Jvs, BridgeCommands)
{
    struct Case {
        uint8_t command;
        Bytes answer;
    } cases[] = {
        {0x00, {0xFD, 0x00, 0x20, 0}}, {0x01, {0x05, 0x00, 0x20, 0}}, {0x02, {0x06, 0x00, 0x20, 0}},
        {0x03, {0x07, 0x00, 0x20, 0}}, {0x04, {0x07, 0x00, 0x20, 0}}, {0x84, {0x85, 0x00, 0x20, 1, 0, 0, 0, 0}},
        {0x86, {0x87, 0x00, 0x20, 0}},  // no data words
        {0x55, {0xFD, 0x00, 0x20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        EXPECT_EQ(exchange(kPortA, c.command), c.answer);
    }
    EXPECT_EQ(exchange(kPortA, 0x82).size(), 56u);
}

TEST_F(Jvs, FixedSubcommands)
{
    const Bytes empty_channel = {0x87, 0x00, 0x20, 5, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        Bytes request, answer;
    } cases[] = {
        {{0x01}, {0x87, 0x00, 0x20, 1, 0x02, 0x00, 0x00, 0x00}},
        {{0x31}, {0x87, 0x00, 0x20, 5, 0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xF9, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x4D}, {0x87, 0x00, 0x20, 1, 0x00, 0x00, 0x00, 0xFF}},
        {{0x41}, {}}, {{0x45}, {}}, {{0x47}, {}}, {{0x4B}, {}}, {{0x4F}, {}},
        {{0x15, 7}, empty_channel},
        {{0x15, 40}, empty_channel},  // past the 32 channels
        {{0x99}, {0xFD, 0x00, 0x20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.request));
        EXPECT_EQ(bridge(c.request), c.answer);
    }
}

TEST_F(Jvs, Eeprom)
{
    for (int k = 0; k < 128; ++k)
        bus.eeprom[k] = static_cast<uint8_t>(k);
    Bytes read = bridge({0x03, 0xFC});  // the offset keeps 7 bits: 124
    EXPECT_EQ(read, (Bytes{0x87, 0x00, 0x20, 32, 124, 125, 126, 127}));

    // Writes stop at the end of the EEPROM...
    EXPECT_EQ(bridge({0x0B, 0x7E, 10, 0, 0xA1, 0xA2, 0xA3, 0xA4}), (Bytes{0x87, 0x00, 0x20, 1, 0, 1, 2, 3}));
    EXPECT_EQ(bus.eeprom[125], 125);
    EXPECT_EQ(bus.eeprom[126], 0xA1);
    EXPECT_EQ(bus.eeprom[127], 0xA2);
    // ... and at the end of the request's data.
    EXPECT_EQ(bridge({0x0B, 0x00, 9, 0, 0xB1, 0xB2}), (Bytes{0x87, 0x00, 0x20, 1, 0xB1, 0xB2, 0, 0}));
    EXPECT_EQ(bus.eeprom[4], 4);
    bridge({0x0B, 0x10, 4});  // one data word: no bytes to write
    EXPECT_EQ(bus.eeprom[16], 16);
}

TEST_F(Jvs, SendAndFetch)
{
    EXPECT_EQ(send(0x17, 3, 1, {0xF1, 0x01}), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 3, 0x8E, 0x00}));
    // One 7-byte reply: a frame of 8 words after a header that says 9.
    Bytes frame = bridge({0x15, 3});
    ASSERT_EQ(frame.size(), 4u + 32);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x87, 0x00, 0x20, 9}));
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 33),
              (Bytes{0x16, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 3, 0x8E, 0x01, 0x00, 7,
                     0xE0, 0x00, 0x04, 0x01, 0x01, 0x05, 0x0B}));
    EXPECT_EQ(bridge({0x15, 3})[4], 0x32);  // fetching emptied it

    // A short request: node d[1], length d[2], payload from d[3], channel 0.
    EXPECT_EQ(bridge({0x17, 1, 1, 0x11}), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 0, 0x8E, 0x00}));
    EXPECT_EQ(fetch(0), (std::vector<Bytes>{{0xE0, 0x00, 0x04, 0x01, 0x01, 0x11, 0x17}}));

    // Nodes other than 1 answer nothing; 0x17 reports 0x8E whatever the node.
    EXPECT_EQ(send(0x17, 4, 2, {0x10}), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 4, 0x8E, 0x00}));
    EXPECT_EQ(send(0x21, 4, 2, {0x10}), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 4, 0x8F, 0x00}));
    EXPECT_EQ(send(0x21, 4, 0, {0x10}), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 4, 0x8F, 0x00}));
    // The broadcast node reaches the board.
    send(0x17, 4, 0xFF, {0x11});
    EXPECT_EQ(fetch(4).size(), 1u);
    // Sending empties the channel first.
    send(0x17, 5, 1, {0x11});
    send(0x17, 5, 1, {0x12});
    EXPECT_EQ(fetch(5), (std::vector<Bytes>{{0xE0, 0x00, 0x04, 0x01, 0x01, 0x20, 0x26}}));
}

TEST_F(Jvs, PrefixesGoBeforeOrAfterThePayload)
{
    // Prefix for node 1: the command 0x11. The reply tells which came first.
    EXPECT_EQ(bridge({0x13, 1, 1, 0x11}), (Bytes{0x87, 0x00, 0x20, 1, 0x14, 0x00, 2, 0x00}));
    auto first_reply_byte = [this](uint8_t subcommand) {
        send(subcommand, 2, 1, {0x12});
        std::vector<Bytes> r = fetch(2);
        return r.size() == 1 ? r[0][5] : -1;
    };
    EXPECT_EQ(first_reply_byte(0x19), 0x11);  // prefix first
    EXPECT_EQ(first_reply_byte(0x21), 0x20);  // payload first
    EXPECT_EQ(first_reply_byte(0x17), 0x20);  // no prefix
    // A 0x80 with data byte 1 = 0xFF clears every prefix.
    bridge({0x13, 3, 1, 0x11});
    exchange(kPortA, 0x80, {0, 0xFF});
    EXPECT_EQ(bus.prefixes[1].length, 0);
    EXPECT_EQ(bus.prefixes[3].length, 0);

    // Only the bytes the request carries become the prefix.
    EXPECT_EQ(bridge({0x13, 4, 200, 0x55}), (Bytes{0x87, 0x00, 0x20, 1, 0x14, 0x00, 201, 0x00}));
    EXPECT_EQ(bus.prefixes[4].length, 1);
    EXPECT_EQ(bus.prefixes[4].bytes[1], 0);
    bridge({0x13, 0, 1, 0x55});  // node 0 has no prefix
    EXPECT_EQ(bus.prefixes[0].length, 0);

    // A prefix of 255 bytes and a 2-byte payload do not fit the packet
    // buffer: the packet is dropped.
    Bytes long_prefix = {0x13, 1, 255};
    long_prefix.insert(long_prefix.end(), 255, 0x11);
    bridge(long_prefix);
    ASSERT_EQ(bus.prefixes[1].length, 255);
    send(0x21, 6, 1, {0x12, 0x12});
    EXPECT_TRUE(fetch(6).empty());
    send(0x21, 6, 1, {0x12});
    EXPECT_EQ(fetch(6).size(), 1u);
}

TEST_F(Jvs, MultiSend)
{
    // 0x27: d[6] packets {node, length, payload} from d[7] on.
    EXPECT_EQ(bridge({0x27, 0, 0, 0, 0, 9, 2, 1, 1, 0x11, 1, 1, 0x13}),
              (Bytes{0x87, 0x00, 0x20, 1, 0x26, 9, 0x8E, 0x00}));
    EXPECT_EQ(fetch(9).size(), 2u);
    // No packet: the status of the packet fields' node, d[6] = 0.
    EXPECT_EQ(bridge({0x27, 0, 0, 0, 0, 9, 0, 0}), (Bytes{0x87, 0x00, 0x20, 1, 0x26, 9, 0x8F, 0x00}));
    // The last packet's node decides; a count past the data stops at its end.
    EXPECT_EQ(bridge({0x27, 0, 0, 0, 0, 9, 5, 1, 1, 0x11, 2, 1, 0x13}),
              (Bytes{0x87, 0x00, 0x20, 1, 0x26, 9, 0x8F, 0x00}));
    EXPECT_EQ(fetch(9).size(), 1u);
    bridge({0x27, 0, 0, 0, 0, 9, 1, 1, 200, 0x11});  // a payload past the data
    EXPECT_TRUE(fetch(9).empty());

    // A channel keeps what fits in 258 bytes: three 67-byte identify records.
    bridge({0x27, 0, 0, 0, 0, 8, 4, 1, 1, 0x10, 1, 1, 0x10, 1, 1, 0x10, 1, 1, 0x10});
    EXPECT_EQ(bus.channel_length[8], 3u * 67);
    EXPECT_EQ(fetch(8).size(), 3u);

    // 0x33 and 0x35 answer the channel's frame, then the acknowledgement.
    send(0x17, 10, 1, {0x11});
    Bytes both = send(0x33, 10, 1, {0x12});
    ASSERT_EQ(both.size(), 4u + 32 + 8);
    EXPECT_EQ(both[4], 0x16);
    EXPECT_EQ(Bytes(both.end() - 8, both.end()), (Bytes{0x87, 0x00, 0x20, 1, 0x18, 10, 0x8E, 0x00}));
    EXPECT_EQ(fetch(10), (std::vector<Bytes>{{0xE0, 0x00, 0x04, 0x01, 0x01, 0x20, 0x26}}));
    Bytes next = bridge({0x35, 0, 0, 0, 0, 10, 1, 1, 1, 0x13});
    ASSERT_EQ(next.size(), 24u + 8);
    EXPECT_EQ(next[4], 0x32);  // the channel was empty
    EXPECT_EQ(Bytes(next.end() - 8, next.end()), (Bytes{0x87, 0x00, 0x20, 1, 0x26, 10, 0x8E, 0x00}));
    EXPECT_EQ(fetch(10).size(), 1u);
}

} // namespace
