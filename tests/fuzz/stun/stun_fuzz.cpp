// Fuzzes the STUN and TURN message reader: a datagram as it arrives from a
// server, through the shape check, the attribute split, every attribute
// reader and the integrity check, and back through the encoder.
//
// A message that reads must encode to bytes that read as the same message
// (padding may differ, nothing else), and the attribute readers must stay
// inside what the reader kept.
#include "net/stun.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const uint16_t ADDRESS_TYPES[] = {zknet::ATTR_MAPPED_ADDRESS, zknet::ATTR_XOR_MAPPED_ADDRESS,
    zknet::ATTR_XOR_RELAYED_ADDRESS, zknet::ATTR_XOR_PEER_ADDRESS};
const uint16_t TEXT_TYPES[] = {zknet::ATTR_REALM, zknet::ATTR_NONCE, zknet::ATTR_USERNAME, zknet::ATTR_DATA};

bool same(const zknet::StunMessage& a, const zknet::StunMessage& b)
{
    if (a.type != b.type || a.id != b.id || a.attributes.size() != b.attributes.size())
        return false;
    for (size_t i = 0; i < a.attributes.size(); ++i)
        if (a.attributes[i].type != b.attributes[i].type || a.attributes[i].value != b.attributes[i].value)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool shaped = zknet::stun_is_message(data, size);
    std::optional<zknet::StunMessage> message = zknet::stun_parse(data, size);
    if (message && !shaped)
        std::abort();
    static const std::vector<uint8_t> key = zknet::long_term_key("user", "realm", "password");
    bool signed_ok = zknet::stun_check_integrity(data, size, key);
    if (signed_ok && !shaped)
        std::abort();
    if (!message)
        return 0;

    for (uint16_t type : ADDRESS_TYPES) {
        zknet::StunAddress address;
        if (zknet::stun_address(*message, type, address) && address.is_v6 > 1)
            std::abort();
    }
    for (uint16_t type : TEXT_TYPES)
        if (zknet::stun_text(*message, type).size() > size)
            std::abort();
    int code = zknet::stun_error_code(*message);
    if (code < 0 || code > 7 * 100 + 255)
        std::abort();

    std::vector<uint8_t> again = zknet::stun_encode(*message, {});
    std::optional<zknet::StunMessage> back = zknet::stun_parse(again.data(), again.size());
    if (again.size() != size || !back || !same(*message, *back))
        std::abort();

    // Signing what was read gives a message that checks with the key and
    // still reads, with MESSAGE-INTEGRITY last (when the 24 more bytes
    // still fit the 16-bit length field; the link never signs anything
    // near that size).
    if (size - zknet::STUN_HEADER_BYTES + 24 > 0xFFFF)
        return 0;
    std::vector<uint8_t> signed_bytes = zknet::stun_encode(*message, key);
    if (!zknet::stun_check_integrity(signed_bytes.data(), signed_bytes.size(), key)) {
        // An earlier MESSAGE-INTEGRITY in what was read decides instead.
        bool had_one = false;
        for (const zknet::StunAttribute& a : message->attributes)
            had_one |= a.type == zknet::ATTR_MESSAGE_INTEGRITY;
        if (!had_one)
            std::abort();
    }
    std::optional<zknet::StunMessage> read_signed = zknet::stun_parse(signed_bytes.data(), signed_bytes.size());
    if (!read_signed || read_signed->attributes.size() != message->attributes.size() + 1
        || read_signed->attributes.back().type != zknet::ATTR_MESSAGE_INTEGRITY)
        std::abort();
    return 0;
}
