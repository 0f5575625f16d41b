// STUN and TURN messages: encoding, reading, attributes, ids and digests.
#include "net/stun.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

namespace zknet {

namespace {

// Overwrites two bytes that must already exist, high byte first; the vector does not grow here, so
// callers size it beforehand.
void put16(std::vector<uint8_t>& out, size_t at, unsigned v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

unsigned get16(const uint8_t* p)
{
    return unsigned(p[0]) << 8 | p[1];
}

// One generator for every room link; draws are not guarded, as all room
// links run on one thread, but making it is.
std::mt19937_64& generator()
{
    // The lambda runs once, on the first call. random_device usually gives 32 bits, so the clock's
    // nanoseconds are what vary the upper half of the seed.
    static std::mt19937_64 engine([] {
        std::random_device device;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        return uint64_t(device()) ^ uint64_t(ns);
    }());
    return engine;
}

const StunAttribute* first_of(const StunMessage& message, uint16_t type)
{
    for (const StunAttribute& a : message.attributes)
        if (a.type == type)
            return &a;
    return nullptr;
}

} // namespace

std::vector<uint8_t> stun_encode(const StunMessage& message, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> out(STUN_HEADER_BYTES);
    put16(out, 0, message.type);
    std::memcpy(&out[4], STUN_COOKIE, 4);
    std::memcpy(&out[8], message.id.data(), 12);
    for (const StunAttribute& a : message.attributes) {
        size_t at = out.size();
        size_t length = std::min<size_t>(a.value.size(), 0xFFFF);
        // The value is padded with zeros to a multiple of 4, but the length field keeps the real
        // size: 5 bytes take 4 + 8 = 12 and are announced as 5.
        out.resize(at + 4 + ((length + 3) & ~size_t(3)), 0);
        put16(out, at, a.type);
        put16(out, at + 2, unsigned(length));
        if (length)
            std::memcpy(out.data() + at + 4, a.value.data(), length);
    }
    if (!key.empty()) {
        // The HMAC covers the header with the length that already counts
        // the MESSAGE-INTEGRITY attribute itself.
        put16(out, 2, unsigned(out.size() - STUN_HEADER_BYTES + 24));
        std::array<uint8_t, 20> mac = hmac_sha1(key, out.data(), out.size());
        size_t at = out.size();
        out.resize(at + 24);
        put16(out, at, ATTR_MESSAGE_INTEGRITY);
        put16(out, at + 2, 20);
        std::memcpy(&out[at + 4], mac.data(), 20);
    }
    // With a key this writes the same number again, as the 24 bytes are now part of out; without
    // one the length is set here for the first time.
    put16(out, 2, unsigned(out.size() - STUN_HEADER_BYTES));
    return out;
}

bool stun_is_message(const uint8_t* bytes, size_t length)
{
    // The size test comes first so that the other reads stay inside the datagram. A first byte
    // above 0x3F has one of its top two bits set, which STUN keeps at zero.
    if (length < STUN_HEADER_BYTES || bytes[0] > 0x3F || std::memcmp(bytes + 4, STUN_COOKIE, 4) != 0)
        return false;
    unsigned body = get16(bytes + 2);
    return body % 4 == 0 && length == body + STUN_HEADER_BYTES;
}

std::optional<StunMessage> stun_parse(const uint8_t* bytes, size_t length)
{
    if (!stun_is_message(bytes, length))
        return std::nullopt;
    StunMessage message;
    message.type = uint16_t(get16(bytes));
    std::memcpy(message.id.data(), bytes + 8, 12);
    size_t at = STUN_HEADER_BYTES;
    while (at + 4 <= length) {
        unsigned type = get16(bytes + at);
        size_t size = get16(bytes + at + 2);
        // stun_is_message made the body a multiple of 4 and at moves in fours, so length - at - 4
        // can't go below zero here, and the padding of a value that fits also fits.
        if (size > length - at - 4)
            return std::nullopt;
        StunAttribute a;
        a.type = uint16_t(type);
        a.value.assign(bytes + at + 4, bytes + at + 4 + size);
        message.attributes.push_back(std::move(a));
        at += 4 + ((size + 3) & ~size_t(3));
    }
    return message;
}

bool stun_check_integrity(const uint8_t* bytes, size_t length, const std::vector<uint8_t>& key)
{
    if (key.empty() || !stun_is_message(bytes, length))
        return false;
    size_t at = STUN_HEADER_BYTES;
    while (at + 4 <= length) {
        unsigned type = get16(bytes + at);
        size_t size = get16(bytes + at + 2);
        if (size > length - at - 4)
            return false;
        if (type == ATTR_MESSAGE_INTEGRITY) {
            if (size != 20)
                return false;
            // The sender computed the HMAC as if the message ended with this attribute, so the
            // copy stops in front of it and gets the length that goes with that: at + 24 less the
            // header. Attributes further on change the real length field but not this one.
            std::vector<uint8_t> covered(bytes, bytes + at);
            put16(covered, 2, unsigned(at + 24 - STUN_HEADER_BYTES));
            std::array<uint8_t, 20> mac = hmac_sha1(key, covered.data(), covered.size());
            // Compares in constant time, so the duration doesn't tell how many bytes matched.
            return CRYPTO_memcmp(mac.data(), bytes + at + 4, 20) == 0;
        }
        at += 4 + ((size + 3) & ~size_t(3));
    }
    return false;
}

bool stun_address(const StunMessage& message, uint16_t type, StunAddress& out)
{
    const StunAttribute* a = first_of(message, type);
    // 8 bytes are the IPv4 form: an unused byte, the family, two of port and four of address. IPv6
    // needs 20, and a family other than 0x02 is read as IPv4. A failure leaves out untouched.
    if (!a || a->value.size() < 8)
        return false;
    const std::vector<uint8_t>& v = a->value;
    bool v6 = v[1] == 0x02;
    if (v6 && v.size() < 20)
        return false;
    StunAddress r;
    r.is_v6 = v6;
    r.port = uint16_t(get16(&v[2]));
    std::memcpy(r.bytes.data(), &v[4], v6 ? 16 : 4);
    if (type != ATTR_MAPPED_ADDRESS) {
        // 0x2112 is the first half of the cookie; port 8080 (0x1F90) travels as 0x3E82. The
        // address mask is the cookie followed by the id, so an IPv4 address meets only the cookie,
        // while an IPv6 address needs the right id as well.
        r.port ^= 0x2112;
        uint8_t mask[16];
        std::memcpy(mask, STUN_COOKIE, 4);
        std::memcpy(mask + 4, message.id.data(), 12);
        for (int i = 0; i < (v6 ? 16 : 4); ++i)
            r.bytes[size_t(i)] ^= mask[i];
    }
    out = r;
    return true;
}

std::string stun_text(const StunMessage& message, uint16_t type)
{
    const StunAttribute* a = first_of(message, type);
    return a ? std::string(a->value.begin(), a->value.end()) : std::string();
}

int stun_error_code(const StunMessage& message)
{
    const StunAttribute* a = first_of(message, ATTR_ERROR_CODE);
    if (!a || a->value.size() < 4)
        return 0;
    // Class 4 and number 38 give 438; the mask drops the bits above the class.
    return (a->value[2] & 7) * 100 + a->value[3];
}

void stun_add(StunMessage& message, uint16_t type, const std::vector<uint8_t>& bytes)
{
    message.attributes.push_back({type, bytes});
}

void stun_add(StunMessage& message, uint16_t type, const std::string& text)
{
    message.attributes.push_back({type, std::vector<uint8_t>(text.begin(), text.end())});
}

void stun_add_peer_address(StunMessage& message, const StunAddress& address)
{
    // Mirrors the XOR that stun_address undoes. The message's id must be final before this call,
    // because an IPv6 address is masked with it and would decode to something else under another
    // id.
    size_t n = address.is_v6 ? 16 : 4;
    std::vector<uint8_t> v(4 + n);
    v[0] = 0;
    v[1] = address.is_v6 ? 0x02 : 0x01;
    v[2] = uint8_t((address.port >> 8) ^ 0x21);
    v[3] = uint8_t((address.port & 0xFF) ^ 0x12);
    uint8_t mask[16];
    std::memcpy(mask, STUN_COOKIE, 4);
    std::memcpy(mask + 4, message.id.data(), 12);
    for (size_t i = 0; i < n; ++i)
        v[4 + i] = address.bytes[i] ^ mask[i];
    stun_add(message, ATTR_XOR_PEER_ADDRESS, v);
}

void random_id(uint8_t out[12])
{
    std::mt19937_64& g = generator();
    for (int i = 0; i < 12; ++i)
        out[i] = uint8_t(g());
}

StunId random_id()
{
    StunId id;
    random_id(id.data());
    return id;
}

std::array<uint8_t, 20> sha1(const uint8_t* bytes, size_t length)
{
    std::array<uint8_t, 20> out = {};
    unsigned size = 0;
    EVP_Digest(bytes, length, out.data(), &size, EVP_sha1(), nullptr);
    return out;
}

std::array<uint8_t, 20> hmac_sha1(const std::vector<uint8_t>& key, const uint8_t* bytes, size_t length)
{
    std::array<uint8_t, 20> out = {};
    unsigned size = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), bytes, length, out.data(), &size);
    return out;
}

std::vector<uint8_t> long_term_key(const std::string& user, const std::string& realm, const std::string& password)
{
    std::string text = user + ":" + realm + ":" + password;
    // MD5 gives 16 bytes, and EVP_Digest writes them straight into out, so it is sized beforehand.
    std::vector<uint8_t> out(16);
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_md5(), nullptr);
    // The joined text held the password in the clear; leave no copy behind.
    OPENSSL_cleanse(text.data(), text.size());
    return out;
}

} // namespace zknet
