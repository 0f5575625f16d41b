// The serial-to-JVS bridge on port A of the serial bus (its commands, EEPROM,
// prefixes and reply channels) and the JVS I/O board at node 1.
#include "board/jvs.h"

#include "board/lurrow.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace orvex2 {

namespace {

// Acknowledgement status of a packet sent to a node: only node 1 is there.
uint8_t node_status(uint8_t node) { return node == kJvsNode ? 0x8E : 0x8F; }

// The reply to 0x10 is this text, the part number and kIdentifyVersion joined without a gap, then
// a zero byte. Semicolons end the fields, so a changed text has to keep them.
constexpr std::string_view kIdentifyMaker = "ZARN ENTERPRISES,LTD.;I/O BD JVS;";
constexpr std::string_view kIdentifyVersion = " ;Ver1.00;98/10";

// Functions reported to the feature check: 2 players with 13 switches, 2
// coin slots, 8 analog channels of 16 bits, 6 general-purpose outputs.
constexpr uint8_t kFeatures[] = {0x01, 0x02, 0x0D, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03,
                                 0x08, 0x10, 0x00, 0x12, 0x06, 0x00, 0x00, 0x00};

// Builds one reply packet: E0 00 L, the bytes, the checksum. L is one byte,
// so a report that would take the packet past L = 255 is not added.
class Reply {
public:
    // The caller's buffer must hold kJvsReplySize bytes and outlive this object. Byte 2 is left
    // for finish(), because the length is known only once the reports are in; size starts at 3 to
    // step over it.
    explicit Reply(uint8_t* out) : out(out)
    {
        out[0] = 0xE0;
        out[1] = 0x00;
    }
    // The extra 1 keeps a place for the checksum. At size 250, seven more bytes fit (250 + 7 + 1 =
    // 258) and eight do not.
    bool fits(uint32_t bytes) const { return size + bytes + 1 <= kJvsReplySize; }
    // Reports of variable length ask fits() first, since the assert is gone in release builds.
    // After the last permitted put, size is 257 and the checksum takes the final byte.
    void put(uint8_t b)
    {
        assert(size + 1 < kJvsReplySize);
        out[size++] = b;
    }
    void put(std::string_view text)
    {
        for (char c : text)
            put(static_cast<uint8_t>(c));
    }
    // L counts the bytes after itself, checksum included, hence size - 2. The sum leaves out E0
    // and wraps at 8 bits. For the set address reply 01 01 05, size is 6, L is 4, the checksum is
    // 4 + 1 + 1 + 5 = 0x0B and 7 is returned. Call it once, as it appends to the packet.
    uint32_t finish()
    {
        out[2] = static_cast<uint8_t>(size - 2);
        uint8_t sum = 0;
        for (uint32_t k = 1; k < size; ++k)
            sum = static_cast<uint8_t>(sum + out[k]);
        out[size++] = sum;
        return size;
    }

private:
    uint8_t* out;
    uint32_t size = 3;
};

} // namespace

// run_dma() calls this for a port A frame with `data` and `data_length` set, and collects what
// lands in `answer`. The result of common_command() can be dropped because the labels that lead to
// it are commands it knows.
void Lurrow::bridge_command()
{
    switch (header() & 0xFF) {
    case 0x01:
        put_reply_header(0x05, 0);
        break;
    case 0x02:
        put_reply_header(0x06, 0);
        break;
    case 0x03:
    case 0x04:
        put_reply_header(0x07, 0);
        break;
    case 0x80:
        // Zeroing the lengths is enough to remove the prefixes: send_jvs() ignores a prefix of
        // length 0.
        if (data_byte(1) == 0xFF) {
            for (JvsPrefix& p : prefixes)
                p.length = 0;
        }
        common_command();
        break;
    case 0x82:
    case 0x84:
        common_command();
        break;
    case 0x86:
        bridge_subcommand();
        break;
    default:  // 0x00 among them
        put_header(0xFD, 0);
    }
}

// The payload is exactly the one word the header announces, so the fourth byte is padding.
void Lurrow::put_ack(uint8_t x, uint8_t y, uint8_t status)
{
    put_header(0x87, 1);
    answer.insert(answer.end(), {x, y, status, 0x00});
}

// Sends the `count` packets {node, length, payload} that follow from data
// byte `at` on, each with the node's prefix after it. A packet that would
// run past the request's data ends the list.
void Lurrow::multi_send(uint32_t channel, uint32_t count_at, uint8_t& last_node)
{
    // With `count_at` 6 and a count of 1, the node is data[7], the length data[8] and the payload
    // starts at data[9]. A length of 2 needs 11 data bytes, and the next packet would start at 11.
    // `last_node` changes only for packets handed to send_jvs(), so with an empty list it keeps
    // the caller's value.
    uint32_t count = data_byte(count_at);
    uint32_t at = count_at + 1;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + 2 > data_length)
            break;
        uint8_t node = data[at];
        uint32_t length = data[at + 1];
        if (at + 2 + length > data_length)
            break;
        send_jvs(node, channel, true, length, data + at + 2, false);
        last_node = node;
        at += 2 + length;
    }
}

void Lurrow::bridge_subcommand()
{
    if (data_length == 0) {
        put_header(0x87, 0);
        return;
    }
    // The packet fields: a short request addresses channel 0.
    const bool wide = data_length >= 8;
    // Frame data comes in whole words, so a short request is 4 bytes: subcommand, node, length and
    // one payload byte. The mask keeps the channel below 32, which send_jvs() asserts and the
    // direct uses of `channel_length` below rely on.
    const uint32_t channel = wide ? data_byte(5) & 0x1F : 0;
    const uint8_t node = wide ? data_byte(6) : data_byte(1);
    const uint32_t length = wide ? data_byte(7) : data_byte(2);
    const uint32_t payload_at = wide ? 8 : 3;
    // Payload bytes past the end of the request read as zero.
    std::array<uint8_t, 255> payload{};
    // The payload is copied because `length` may claim more than the request holds, while
    // send_jvs() copies `length` bytes unconditionally.
    for (uint32_t k = 0; k < length; ++k)
        payload[k] = data_byte(payload_at + k);
    auto send = [&](bool use_prefix, bool prefix_first) {
        send_jvs(node, channel, use_prefix, length, payload.data(), prefix_first);
    };
    auto ack_sent = [&](uint8_t status) { put_ack(0x18, static_cast<uint8_t>(channel), status); };

    switch (data[0]) {
    case 0x01:
        put_header(0x87, 1);
        answer.insert(answer.end(), {0x02, 0x00, 0x00, 0x00});
        break;
    case 0x03: {
        // The mask keeps the start inside the 128 bytes. From offset 0 the whole EEPROM goes out,
        // which is the 32 words of the header.
        uint32_t o = data_byte(1) & 0x7F;
        put_header(0x87, 32);
        answer.insert(answer.end(), eeprom.begin() + o, eeprom.end());
        break;
    }
    case 0x0B: {
        // Only the bytes the request carries are written.
        uint32_t o = data_byte(1) & 0x7F;
        // The count is held to the EEPROM's end, then to the bytes present after the 4-byte
        // prologue. At offset 120 a count of 16 becomes 8; if the request has only 8 data bytes, 4
        // are written.
        uint32_t k = std::min<uint32_t>(data_byte(2), 128 - o);
        k = std::min(k, data_length > 4 ? data_length - 4 : 0);
        std::memcpy(eeprom.data() + o, data + 4, k);
        put_header(0x87, 1);
        answer.insert(answer.end(), eeprom.begin(), eeprom.begin() + 4);
        break;
    }
    case 0x13: {
        uint32_t n = data_byte(1), k = data_byte(2);
        // Nodes outside 1 to 31 and empty prefixes leave the stored ones as they are, yet get the
        // same form of answer. That answer reports the requested length plus one, not the length
        // stored.
        if (n >= 1 && n <= 31 && k > 0) {
            // Only the bytes the request carries become the prefix.
            uint32_t present = std::min(k, data_length > 3 ? data_length - 3 : 0);
            prefixes[n].length = static_cast<uint8_t>(present);
            std::memcpy(prefixes[n].bytes.data(), data + 3, present);
        }
        put_header(0x87, 1);
        answer.insert(answer.end(), {0x14, 0x00, static_cast<uint8_t>(k + 1), 0x00});
        break;
    }
    case 0x15:
        // This channel number is not masked, so put_channel() does the range check.
        put_channel(data_byte(1));
        break;
    case 0x17:
        // Emptying the channel first makes the coming reply its only record; otherwise send_jvs()
        // would append it to older ones. The acknowledgement goes into this answer, while the
        // reply waits in the channel for a later read.
        channel_length[channel] = 0;
        send(false, false);
        ack_sent(0x8E);
        break;
    case 0x19:
        channel_length[channel] = 0;
        send(true, true);
        ack_sent(node_status(node));
        break;
    case 0x21:
        channel_length[channel] = 0;
        send(true, false);
        ack_sent(node_status(node));
        break;
    case 0x27:
    case 0x35: {
        // The old contents must be read out before the channel is emptied for the new requests.
        // The subcommand 0x27 skips the read and discards them.
        if (data[0] == 0x35)
            put_channel(channel);
        channel_length[channel] = 0;
        uint8_t last = node;
        multi_send(channel, 6, last);
        put_ack(0x26, static_cast<uint8_t>(channel), node_status(last));
        break;
    }
    case 0x31:
        put_header(0x87, 5);
        answer.insert(answer.end(), {0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xF9, 0xFF});
        answer.insert(answer.end(), 12, 0x00);
        break;
    case 0x33:
        // Reading also empties the channel, so the reply to the new request starts at its
        // beginning and is fetched by the next read.
        put_channel(channel);
        send(true, false);
        ack_sent(node_status(node));
        break;
    case 0x41:
    case 0x45:
    case 0x47:
    case 0x4B:
    case 0x4F:
        // `answer` stays empty, so run_dma() queues an answer without words and finish_dma()
        // writes nothing for it.
        break;  // answered with nothing
    case 0x4D:
        put_header(0x87, 1);
        answer.insert(answer.end(), {0x00, 0x00, 0x00, 0xFF});
        break;
    default:
        put_header(0xFD, 0);
    }
}

void Lurrow::put_channel(uint32_t channel)
{
    // A channel number past the 32 channels reads as an empty channel.
    uint32_t b = channel < kJvsChannels ? channel_length[channel] : 0;
    // This also covers a channel already read, since a read sets its length to 0.
    if (b == 0) {
        put_header(0x87, 5);
        answer.insert(answer.end(), {0x32, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF});
        answer.insert(answer.end(), 12, 0x00);
        return;
    }
    // The header counts one word more than the payload holds.
    uint32_t words = (b + 22) >> 2;
    // The payload is 8 + 8 + 3 fixed bytes and the b record bytes, rounded up to words. For b = 10
    // that is 29 bytes, so `words` is (10 + 22) >> 2 = 8, the header says 9 and the resize below
    // pads to 32 bytes.
    put_header(0x87, static_cast<uint8_t>(words + 1));
    size_t start = answer.size();
    answer.insert(answer.end(), {0x16, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF});
    answer.insert(answer.end(), 8, 0x00);
    answer.insert(answer.end(), {0x00, static_cast<uint8_t>(channel), 0x8E});
    answer.insert(answer.end(), channels[channel].begin(), channels[channel].begin() + b);
    answer.resize(start + 4 * words, 0x00);
    channel_length[channel] = 0;
}

// Builds the packet with its prefix, lets the I/O board answer through jvs_reply() and appends the
// reply to the channel as a record. Nothing is added to `answer` here; put_channel() delivers the
// records. Dropped packets are silent, so callers make up their acknowledgement separately.
void Lurrow::send_jvs(uint8_t node, uint32_t channel, bool use_prefix, uint32_t length, const uint8_t* payload,
                      bool prefix_first)
{
    assert(channel < kJvsChannels && length < kJvsPacketSize);
    std::array<uint8_t, kJvsPacketSize> packet{};
    std::memcpy(packet.data(), payload, length);
    // A broadcast carries no prefix and goes straight to the board. The range test must come
    // before `prefixes` is indexed by node.
    if (node != kJvsBroadcast) {
        if (node < 1 || node > 31)
            return;
        const JvsPrefix& prefix = prefixes[node];
        if (use_prefix && prefix.length > 0) {
            // A packet that would not fit the bridge's buffer is dropped.
            if (length + prefix.length > kJvsPacketSize)
                return;
            if (prefix_first) {
                // The payload moves up within the same buffer, so the ranges can overlap and
                // memcpy would not do.
                std::memmove(packet.data() + prefix.length, packet.data(), length);
                std::memcpy(packet.data(), prefix.bytes.data(), prefix.length);
            } else {
                std::memcpy(packet.data() + length, prefix.bytes.data(), prefix.length);
            }
            length += prefix.length;
        }
        if (node != kJvsNode)
            return;
    }
    std::array<uint8_t, kJvsReplySize> reply;
    // The request takes effect before the room check: coin counts and outputs change even when the
    // reply is then dropped for want of space.
    uint32_t r = jvs_reply(packet.data(), length, reply.data());
    uint32_t& used = channel_length[channel];
    // In an empty channel a reply of 255 bytes just fits (255 + 3 = 258). The same limit keeps r
    // within the single length byte of the record.
    if (r == 0 || used + r + 3 > kJvsChannelSize)
        return;
    uint8_t* at = channels[channel].data() + used;
    at[0] = 0x01;
    at[1] = 0x00;
    at[2] = static_cast<uint8_t>(r);
    std::memcpy(at + 3, reply.data(), r);
    used += r + 3;
}

// Writes the reply to `out` and returns its size, 0 for no reply. The commands in this first
// switch are judged by the first byte alone and the rest of the packet is ignored; the others can
// be chained and go through the loop below.
uint32_t Lurrow::jvs_reply(const uint8_t* request, uint32_t length, uint8_t* out)
{
    if (length == 0)
        return 0;
    // Arguments past the end of the request read as zero.
    auto arg = [&](uint32_t k) -> uint32_t { return k < length ? request[k] : 0; };
    Reply reply(out);
    switch (request[0]) {
    case 0xF0:  // reset
        return 0;
    case 0xF1:  // set address: only node 1 is on the chain
        if (length < 2 || request[1] != kJvsNode)
            return 0;
        reply.put(1);
        reply.put(1);
        reply.put(0x05);
        return reply.finish();
    case 0x10:
        reply.put(1);
        reply.put(1);
        reply.put(kIdentifyMaker);
        reply.put(placeholder::kIoBoardPartNumber);
        reply.put(kIdentifyVersion);
        reply.put(0);
        return reply.finish();
    case 0x11:
    case 0x12:
    case 0x13: {
        static constexpr uint8_t revision[] = {0x11, 0x20, 0x10};
        reply.put(1);
        reply.put(1);
        reply.put(revision[request[0] - 0x11]);
        return reply.finish();
    }
    case 0x14:
        reply.put(1);
        reply.put(1);
        for (uint8_t b : kFeatures)
            reply.put(b);
        return reply.finish();
    case 0x15:  // the main board's identification is not kept
        reply.put(1);
        reply.put(1);
        return reply.finish();
    case 0x70:
        reply.put(1);
        reply.put(1);
        if (arg(2) == 3) {
            reply.put(0x10);
            for (int k = 0; k < 16; ++k)
                reply.put(0x7F);
        } else {
            reply.put(0x02);
            reply.put(0x03);
            reply.put(0x01);
        }
        return reply.finish();
    default:
        break;
    }
    // This tests the first command only. One outside these ranges gets status 2 and no report; one
    // inside them without a case below, such as 0x24, gets status 1 and a report of 2 instead.
    if (!((request[0] >= 0x20 && request[0] <= 0x38) || request[0] == 0x74)) {
        reply.put(2);  // unknown command, no report
        return reply.finish();
    }

    reply.put(1);
    // Each case appends its report and moves `at` past its own arguments. For 20 02 02 21 02, `at`
    // goes 0, 3, 5 and the reports take 6 and 5 bytes. When a report does not fit, the reply
    // closes with those gathered so far and the remaining commands are not carried out.
    for (uint32_t at = 0; at < length;) {
        const uint32_t command = request[at];
        const uint32_t n = arg(at + 1);
        switch (command) {
        case 0x20: {
            uint32_t players = std::min<uint32_t>(n, 4);
            bool both = arg(at + 2) == 2;
            if (!reply.fits(2 + players * (both ? 2 : 1)))
                return reply.finish();
            reply.put(1);
            reply.put((input[0] & jvs_input::kTest) ? 0x80 : 0x00);
            for (uint32_t p = 0; p < players; ++p) {
                uint32_t word = jvs_clean_input(input[p]);
                reply.put(static_cast<uint8_t>(word >> 8));
                if (both)
                    reply.put(static_cast<uint8_t>(word));
            }
            at += 3;
            break;
        }
        case 0x21: {
            uint32_t slots = std::min<uint32_t>(n, 4);
            if (!reply.fits(1 + 2 * slots))
                return reply.finish();
            reply.put(1);
            for (uint32_t s = 0; s < slots; ++s) {
                bool down = (input[s] & jvs_input::kCoin) != 0;
                // A coin counts on the change from up to down, so a held switch adds one. The edge
                // is looked at only when this command is handled, and after the room check, so a
                // report that did not fit does not use it up.
                if (down && !coin_edge[s])
                    ++coins[s];
                coin_edge[s] = down;
                // The count goes out high byte first in 14 bits: 300 is sent as 01 2C.
                reply.put(static_cast<uint8_t>((coins[s] >> 8) & 0x3F));
                reply.put(static_cast<uint8_t>(coins[s]));
            }
            at += 2;
            break;
        }
        case 0x22:
        case 0x23:
            // Every analog channel centred; 0x23 reads zero.
            if (!reply.fits(1 + 2 * n))
                return reply.finish();
            reply.put(1);
            for (uint32_t k = 0; k < n; ++k) {
                reply.put(command == 0x22 ? 0x80 : 0x00);
                reply.put(0x00);
            }
            at += 2;
            break;
        case 0x25:
            if (!reply.fits(5))
                return reply.finish();
            reply.put(1);
            for (int k = 0; k < 4; ++k)
                reply.put(0);
            at += 2;
            break;
        case 0x30: {
            if (!reply.fits(1))
                return reply.finish();
            reply.put(1);
            // Slots are numbered from 1 and the amount is big-endian: 30 01 00 02 takes 2 from
            // slot 1. Other slot numbers are acknowledged without effect.
            if (n >= 1 && n <= 4)
                coins[n - 1] -= static_cast<int32_t>(arg(at + 2) * 256 + arg(at + 3));
            at += 4;
            break;
        }
        case 0x32: {
            if (!reply.fits(1))
                return reply.finish();
            reply.put(1);
            // Byte k lands in bits 8k to 8k + 7, so 32 02 A0 05 sets the low half of `outputs` to
            // 0x05A0. Bytes past the fourth are not kept, but `at` still has to skip them.
            for (uint32_t k = 0; k < std::min<uint32_t>(n, 4); ++k)
                outputs = (outputs & ~(0xFFu << (8 * k))) | (arg(at + 2 + k) << (8 * k));
            at += 2 + n;
            break;
        }
        case 0x33:
            if (!reply.fits(1))
                return reply.finish();
            reply.put(1);
            at += 2 + n;
            break;
        case 0x74:
            if (!reply.fits(2))
                return reply.finish();
            reply.put(1);
            reply.put(0x0F);
            at += 2 + n;
            break;
        default:
            // The length of an unknown command is not known, so the next one cannot be found and
            // the reply ends here.
            if (reply.fits(1))
                reply.put(2);
            return reply.finish();
        }
    }
    return reply.finish();
}

} // namespace orvex2
