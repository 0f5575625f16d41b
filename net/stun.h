// STUN and TURN messages: the record, the encoder with MESSAGE-INTEGRITY,
// the reader, the attribute readers and writers, and random ids.
//
// Fields are big-endian on the wire. Only what the room link speaks is
// here: Binding, Allocate, Refresh, CreatePermission, Send and Data, with
// long-term credentials; no FINGERPRINT is written and none is needed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zknet {

enum StunType : uint16_t {
    STUN_BINDING = 0x0001,
    STUN_BINDING_OK = 0x0101,
    TURN_ALLOCATE = 0x0003,
    TURN_ALLOCATE_OK = 0x0103,
    TURN_ALLOCATE_ERROR = 0x0113,
    TURN_REFRESH = 0x0004,
    TURN_REFRESH_OK = 0x0104,
    TURN_REFRESH_ERROR = 0x0114,
    TURN_PERMISSION = 0x0008,
    TURN_PERMISSION_OK = 0x0108,
    TURN_PERMISSION_ERROR = 0x0118,
    TURN_SEND = 0x0016,
    TURN_DATA = 0x0017,
};

enum StunAttributeType : uint16_t {
    ATTR_MAPPED_ADDRESS = 0x0001,
    ATTR_USERNAME = 0x0006,
    ATTR_MESSAGE_INTEGRITY = 0x0008,
    ATTR_ERROR_CODE = 0x0009,
    ATTR_LIFETIME = 0x000D,
    ATTR_XOR_PEER_ADDRESS = 0x0012,
    ATTR_DATA = 0x0013,
    ATTR_REALM = 0x0014,
    ATTR_NONCE = 0x0015,
    ATTR_XOR_RELAYED_ADDRESS = 0x0016,
    ATTR_REQUESTED_TRANSPORT = 0x0019,
    ATTR_XOR_MAPPED_ADDRESS = 0x0020,
};

constexpr uint8_t STUN_COOKIE[4] = {0x21, 0x12, 0xA4, 0x42};
constexpr size_t STUN_HEADER_BYTES = 20;

using StunId = std::array<uint8_t, 12>;

struct StunAttribute {
    uint16_t type = 0;
    std::vector<uint8_t> value;  // without padding
};

struct StunMessage {
    uint16_t type = 0;
    StunId id = {};
    std::vector<StunAttribute> attributes;
};

// An address of an address attribute; IPv4 uses the first 4 bytes.
struct StunAddress {
    uint8_t is_v6 = 0;
    std::array<uint8_t, 16> bytes = {};
    uint16_t port = 0;  // host order
};

// The message on the wire; with a key (not empty) it ends in
// MESSAGE-INTEGRITY, an HMAC-SHA1 keyed with it.
std::vector<uint8_t> stun_encode(const StunMessage& message, const std::vector<uint8_t>& key);
// Whether a datagram has the shape of a STUN message: header, cookie, a
// length field that is a multiple of 4 and matches the datagram.
bool stun_is_message(const uint8_t* bytes, size_t length);
// The message, or nothing when the datagram is no STUN message or one of
// its attributes runs past the end.
std::optional<StunMessage> stun_parse(const uint8_t* bytes, size_t length);
// Whether a received message carries a MESSAGE-INTEGRITY that the key
// signed (attributes after it, such as FINGERPRINT, are not covered).
bool stun_check_integrity(const uint8_t* bytes, size_t length, const std::vector<uint8_t>& key);

// The first attribute of the type decides; MAPPED-ADDRESS is taken as it
// is, every other type is read as an XOR form.
bool stun_address(const StunMessage& message, uint16_t type, StunAddress& out);
// The first attribute of the type as text; empty when there is none.
std::string stun_text(const StunMessage& message, uint16_t type);
// class * 100 + number of the first ERROR-CODE; 0 when there is none.
int stun_error_code(const StunMessage& message);
void stun_add(StunMessage& message, uint16_t type, const std::vector<uint8_t>& bytes);
void stun_add(StunMessage& message, uint16_t type, const std::string& text);
// XOR-PEER-ADDRESS, XORed with the cookie and the message's id.
void stun_add_peer_address(StunMessage& message, const StunAddress& address);

// 12 random bytes from the room links' shared generator.
void random_id(uint8_t out[12]);
StunId random_id();

std::array<uint8_t, 20> sha1(const uint8_t* bytes, size_t length);
std::array<uint8_t, 20> hmac_sha1(const std::vector<uint8_t>& key, const uint8_t* bytes, size_t length);
// The long-term key of a TURN login: MD5 of user:realm:password.
std::vector<uint8_t> long_term_key(const std::string& user, const std::string& realm, const std::string& password);

} // namespace zknet
