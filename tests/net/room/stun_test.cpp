// STUN and TURN messages: the wire form, what is refused as malformed, the
// address attributes, error codes, message integrity and the digests.
#include "net/stun.h"

#include <gtest/gtest.h>

#include <openssl/hmac.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Two lower-case digits a byte, high half first, so 0x0B gives "0b". Taking a pointer and a count
// lets the tests compare a slice of a message, such as the four bytes from offset 20.
std::string hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Chosen by argument count: one argument with data() and size(), such as a byte vector, an id or a
// digest, goes on to the pointer form above.
template <class T> std::string hex(const T& bytes)
{
    return hex(bytes.data(), bytes.size());
}

// The bytes run from 0xB0 to 0xBB. All differ, so an id that is shifted or reordered on the wire
// fails the comparison.
zknet::StunId fixed_id()
{
    zknet::StunId id;
    for (int i = 0; i < 12; ++i)
        id[size_t(i)] = uint8_t(0xB0 + i);
    return id;
}

// Type and length go out high byte first, then the magic cookie and the id bytes 0 to 11. The
// length is written as given and not worked out, so a test can make it disagree with the bytes
// that follow.
Bytes header(unsigned type, unsigned length)
{
    Bytes b = {uint8_t(type >> 8), uint8_t(type), uint8_t(length >> 8), uint8_t(length), 0x21, 0x12, 0xA4, 0x42};
    for (int i = 0; i < 12; ++i)
        b.push_back(uint8_t(i));
    return b;
}

TEST(StunEncode, ABindingRequestIsTheBareHeader)
{
    zknet::StunMessage m;
    m.type = zknet::STUN_BINDING;
    m.id = fixed_id();
    // An empty key leaves the message unsigned: no integrity attribute is appended and the wire
    // stays at 20 bytes.
    Bytes wire = zknet::stun_encode(m, {});
    ASSERT_EQ(wire.size(), 20u);
    EXPECT_EQ(hex(wire), "000100002112a442" + hex(m.id));
}

TEST(StunEncode, AttributesArePaddedButTheirLengthIsNot)
{
    zknet::StunMessage m;
    m.type = zknet::TURN_ALLOCATE;
    m.id = fixed_id();
    zknet::stun_add(m, zknet::ATTR_USERNAME, std::string("abcde"));
    zknet::stun_add(m, zknet::ATTR_LIFETIME, Bytes{0, 0, 2, 0x58});
    Bytes wire = zknet::stun_encode(m, {});
    // The user name takes 4 bytes of attribute header, 5 of text and 3 of padding, 12 in all; the
    // lifetime takes 4 + 4.
    ASSERT_EQ(wire.size(), 20u + 12 + 8);
    // 12 + 8 = 20 = 0x14: the message length counts the padding but not the 20-byte header.
    EXPECT_EQ(hex(&wire[2], 2), "0014");
    // The attribute's own length stays 5 while three zero bytes fill the value up to a multiple of
    // four.
    EXPECT_EQ(hex(&wire[20], 12), "0006000561626364650000" "00");
    EXPECT_EQ(hex(&wire[32], 8), "000d000400000258");

    auto back = zknet::stun_parse(wire.data(), wire.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, zknet::TURN_ALLOCATE);
    EXPECT_EQ(back->id, m.id);
    ASSERT_EQ(back->attributes.size(), 2u);
    // The text comes back without its padding, because the parser cuts the value at the
    // attribute's length but steps on by the padded size.
    EXPECT_EQ(zknet::stun_text(*back, zknet::ATTR_USERNAME), "abcde");
    EXPECT_EQ(back->attributes[1].value, (Bytes{0, 0, 2, 0x58}));

    // An empty value (a relay that named no realm) is a bare header.
    zknet::StunMessage empty;
    empty.id = fixed_id();
    zknet::stun_add(empty, zknet::ATTR_REALM, std::string());
    Bytes bare = zknet::stun_encode(empty, {});
    ASSERT_EQ(bare.size(), 24u);
    EXPECT_EQ(hex(&bare[20], 4), "00140000");
}

TEST(StunEncode, ASignedMessageEndsInAnHmacOverTheHeaderWithItsFinalLength)
{
    zknet::StunMessage m;
    m.type = zknet::TURN_PERMISSION;
    m.id = fixed_id();
    zknet::stun_add(m, zknet::ATTR_NONCE, std::string("nonce-1"));
    Bytes key = zknet::long_term_key("zkplayer", "zk.test", "room-test-secret");
    Bytes wire = zknet::stun_encode(m, key);

    // The nonce takes 4 + 7 + 1 bytes of padding, the integrity attribute 4 + 20 for a SHA-1 HMAC.
    ASSERT_EQ(wire.size(), 20u + 12 + 24);
    EXPECT_EQ(hex(&wire[2], 2), "0024") << "the length counts MESSAGE-INTEGRITY";
    EXPECT_EQ(hex(&wire[32], 4), "00080014");
    // Computed here directly: everything before the attribute, as sent.
    uint8_t mac[20];
    unsigned size = 0;
    // The first 32 bytes are the header and the nonce attribute. Their length field already reads
    // 0x24 (12 + 24 = 36), so the encoder has to set the final length before it hashes; hashing
    // first would give another HMAC.
    HMAC(EVP_sha1(), key.data(), int(key.size()), wire.data(), 32, mac, &size);
    EXPECT_EQ(hex(&wire[36], 20), hex(mac, 20));

    EXPECT_TRUE(zknet::stun_check_integrity(wire.data(), wire.size(), key));
    Bytes other = zknet::long_term_key("zkplayer", "zk.test", "wrong");
    EXPECT_FALSE(zknet::stun_check_integrity(wire.data(), wire.size(), other));
    Bytes spoiled = wire;
    // Offset 30 is the last character of the nonce (20 + 4 + 6), so one changed bit in a covered
    // value is enough to fail the check.
    spoiled[30] ^= 1;
    EXPECT_FALSE(zknet::stun_check_integrity(spoiled.data(), spoiled.size(), key));
    Bytes unsigned_wire = zknet::stun_encode(m, {});
    // A message without the integrity attribute fails the check; absence is not taken as a pass.
    EXPECT_FALSE(zknet::stun_check_integrity(unsigned_wire.data(), unsigned_wire.size(), key));

    // An attribute after it (a FINGERPRINT) is outside what it covers.
    Bytes longer = wire;
    for (uint8_t b : Bytes{0x80, 0x28, 0x00, 0x04, 1, 2, 3, 4})
        longer.push_back(b);
    // The datagram is now 64 bytes, so the field reads 44, which fits the low byte alone. The HMAC
    // was made with 36 there, so the check passes only if it hashes the length as it stood up to
    // the end of the integrity attribute.
    longer[3] = uint8_t(longer.size() - 20);
    EXPECT_TRUE(zknet::stun_check_integrity(longer.data(), longer.size(), key));
}

TEST(StunParse, DatagramsOfAnotherShapeAreNoStunMessage)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each case below is this accepted header with one thing changed, apart from the session
    // packet, so a refusal points to the rule that was broken.
    Bytes good = header(0x0101, 0);
    Bytes cookie = good;
    cookie[5] = 0x13;
    Bytes top_bits = good;
    top_bits[0] = 0x40;
    Bytes length6 = header(0x0101, 6);
    // The size agrees with the field (20 + 6), which leaves the length not being a multiple of
    // four as the only ground for refusal.
    length6.resize(26);
    Bytes longer = header(0x0101, 4);
    longer.resize(28);
    Bytes shorter = header(0x0101, 8);
    shorter.resize(24);
    const Case cases[] = {
        {"19 bytes", Bytes(good.begin(), good.end() - 1)},
        {"cookie mismatch", cookie},
        {"first byte 0x40", top_bits},
        {"length field of 6", length6},
        {"datagram longer than its length field", longer},
        {"datagram shorter than its length field", shorter},
        {"a session packet", Bytes{'Z', 'K', 'N', 'P', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    ASSERT_TRUE(zknet::stun_is_message(good.data(), good.size()));
    for (const Case& c : cases) {
        EXPECT_FALSE(zknet::stun_is_message(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(zknet::stun_parse(c.bytes.data(), c.bytes.size())) << c.what;
    }
}

TEST(StunParse, AnAttributeThatRunsPastTheEndVoidsTheMessage)
{
    Bytes b = header(0x0017, 8);
    for (uint8_t x : Bytes{0x00, 0x13, 0x00, 0x05, 'a', 'b', 'c', 'd'})
        b.push_back(x);
    // The shape test looks at the header and the total size, which are right here. The attribute
    // claims 5 bytes where 4 remain, and only the full parse walks that far.
    EXPECT_TRUE(zknet::stun_is_message(b.data(), b.size()));
    EXPECT_FALSE(zknet::stun_parse(b.data(), b.size()));
    // Offset 23 is the low byte of the attribute's length; with 4 it ends exactly at the end of
    // the message.
    b[23] = 0x04;
    auto m = zknet::stun_parse(b.data(), b.size());
    ASSERT_TRUE(m);
    EXPECT_EQ(zknet::stun_text(*m, zknet::ATTR_DATA), "abcd");
    EXPECT_EQ(zknet::stun_text(*m, zknet::ATTR_REALM), "") << "missing attributes read as empty";
}

TEST(StunAddress, XorFormsOfIpv4AndIpv6)
{
    zknet::StunMessage m;
    m.type = zknet::TURN_SEND;
    m.id = fixed_id();
    zknet::StunAddress v4;
    v4.bytes[0] = 192, v4.bytes[1] = 0, v4.bytes[2] = 2, v4.bytes[3] = 1;
    v4.port = 0x1234;
    zknet::stun_add_peer_address(m, v4);
    ASSERT_EQ(m.attributes.size(), 1u);
    // After the family 01, the port is 0x1234 ^ 0x2112 = 0x3326, and each address byte is masked
    // with the cookie: c0 ^ 21 = e1, 00 ^ 12 = 12, 02 ^ a4 = a6, 01 ^ 42 = 43.
    EXPECT_EQ(hex(m.attributes[0].value), "00013326e112a643");

    zknet::StunAddress back;
    ASSERT_TRUE(zknet::stun_address(m, zknet::ATTR_XOR_PEER_ADDRESS, back));
    EXPECT_FALSE(back.is_v6);
    EXPECT_EQ(back.port, 0x1234);
    EXPECT_EQ(hex(back.bytes.data(), 4), "c0000201");

    // IPv6 is masked with the cookie and the id; reading it back needs both.
    zknet::StunMessage m6;
    m6.type = zknet::TURN_SEND;
    m6.id = fixed_id();
    zknet::StunAddress v6;
    v6.is_v6 = 1;
    for (int i = 0; i < 16; ++i)
        v6.bytes[size_t(i)] = uint8_t(0x20 + i);
    v6.port = 7;
    zknet::stun_add_peer_address(m6, v6);
    ASSERT_EQ(m6.attributes[0].value.size(), 20u);
    EXPECT_EQ(m6.attributes[0].value[1], 0x02);
    // The value starts with 4 bytes of family and port, so this is address byte 5. The cookie
    // masks bytes 0 to 3 and the id the rest, which pairs byte 5 with id[1]: 0x25 ^ 0xB1 = 0x94.
    EXPECT_EQ(m6.attributes[0].value[4 + 5], uint8_t(0x25 ^ m6.id[1]));
    ASSERT_TRUE(zknet::stun_address(m6, zknet::ATTR_XOR_PEER_ADDRESS, back));
    EXPECT_TRUE(back.is_v6);
    EXPECT_EQ(back.bytes, v6.bytes);
    EXPECT_EQ(back.port, 7);
}

TEST(StunAddress, MappedAddressIsPlainAndTheFirstAttributeDecides)
{
    zknet::StunMessage m;
    m.id = fixed_id();
    zknet::stun_add(m, zknet::ATTR_MAPPED_ADDRESS, Bytes{0, 1, 0x1F, 0x90, 203, 0, 113, 9});
    zknet::stun_add(m, zknet::ATTR_MAPPED_ADDRESS, Bytes{0, 1, 0, 1, 1, 1, 1, 1});
    zknet::stun_add(m, zknet::ATTR_XOR_RELAYED_ADDRESS, Bytes{0, 2, 0, 1, 1, 1, 1, 1});  // IPv6, 8 bytes
    zknet::stun_add(m, zknet::ATTR_XOR_MAPPED_ADDRESS, Bytes{0, 1, 0, 1, 1, 1, 1});      // 7 bytes
    zknet::StunAddress a;
    ASSERT_TRUE(zknet::stun_address(m, zknet::ATTR_MAPPED_ADDRESS, a));
    // 0x1F90 is 8080, read without a mask. The second attribute of the same type holds port 1 and
    // must not replace it.
    EXPECT_EQ(a.port, 8080);
    EXPECT_EQ(hex(a.bytes.data(), 4), "cb007109");
    EXPECT_FALSE(zknet::stun_address(m, zknet::ATTR_XOR_RELAYED_ADDRESS, a)) << "IPv6 needs 20 bytes";
    EXPECT_FALSE(zknet::stun_address(m, zknet::ATTR_XOR_MAPPED_ADDRESS, a));
    EXPECT_FALSE(zknet::stun_address(m, zknet::ATTR_XOR_PEER_ADDRESS, a));
}

TEST(StunErrorCode, ClassTimesHundredPlusNumber)
{
    struct Case {
        Bytes value;
        int code;
    };
    // The third byte gives the hundreds and the fourth the rest: 4 and 0x26 make 438. 0xFC & 7 is
    // 4, so that row gives 437. A reason text after the four bytes changes nothing, and a value
    // shorter than four bytes gives 0.
    const Case cases[] = {
        {{0, 0, 4, 1}, 401},
        {{0, 0, 4, 0x26}, 438},
        {{0, 0, 0xFC, 37}, 437},  // only the low 3 bits are the class
        {{0, 0, 4, 1, 'U', 'n'}, 401},
        {{0, 0, 4}, 0},
    };
    for (const Case& c : cases) {
        zknet::StunMessage m;
        zknet::stun_add(m, zknet::ATTR_ERROR_CODE, c.value);
        // A well-formed 500 follows each case. The short value must still give 0, so a malformed
        // first attribute is not skipped in favour of a later one.
        zknet::stun_add(m, zknet::ATTR_ERROR_CODE, Bytes{0, 0, 5, 0});
        EXPECT_EQ(zknet::stun_error_code(m), c.code) << hex(c.value);
    }
    EXPECT_EQ(zknet::stun_error_code(zknet::StunMessage{}), 0);
}

TEST(Digests, KnownAnswers)
{
    const std::string abc = "abc";
    EXPECT_EQ(hex(zknet::sha1(reinterpret_cast<const uint8_t*>(abc.data()), abc.size())),
        "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A null pointer is accepted with a length of 0 and gives the digest of the empty message.
    EXPECT_EQ(hex(zknet::sha1(nullptr, 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    struct Mac {
        Bytes key;
        std::string data;
        const char* mac;
    };
    // The keys cover both sides of SHA-1's 64-byte block: 20 and 4 bytes are padded with zeros,
    // while 80 bytes are hashed down first.
    const Mac macs[] = {
        {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
            "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Mac& c : macs)
        EXPECT_EQ(hex(zknet::hmac_sha1(c.key, reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size())), c.mac)
            << c.data;

    // The key is the MD5 of "user:realm:pass", 16 bytes; the colons are part of the hashed text.
    EXPECT_EQ(hex(zknet::long_term_key("user", "realm", "pass")), "8493fbc53ba582fb4c044c456bdc40eb");
}

TEST(RandomId, FreshIdsDiffer)
{
    zknet::StunId a = zknet::random_id();
    zknet::StunId b = zknet::random_id();
    // An id has 96 random bits, so two equal ones by chance are not a practical cause of failure.
    EXPECT_NE(a, b);
}

} // namespace
