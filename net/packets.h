// Session packets: the byte reader, the writers, received texts and ids.
//
// Every packet begins with the 13-byte header: "ZKNP", the type byte and the
// 64-bit session id. Numbers are little-endian; texts are raw bytes with a
// length in front (a short text has one length byte, a long text a second,
// 16-bit length when it is 256 bytes or longer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zknet {

constexpr size_t PACKET_HEADER_BYTES = 13;
constexpr unsigned char PACKET_MAGIC[4] = {'Z', 'K', 'N', 'P'};

// Packet types; any other type byte is only a sign of life.
enum PacketType : unsigned char {
    PACKET_HELLO = 1,
    PACKET_ANSWER = 2,
    PACKET_REFUSAL = 3,
    PACKET_CHUNK = 4,
    PACKET_CHUNK_ACK = 5,
    PACKET_READY = 6,
    PACKET_START = 7,
    PACKET_INPUTS = 8,
    PACKET_LEAVE = 9,
};

// Reads one packet's fields in order. A read that runs past the end clears
// `ok`; from then on every read gives 0 or an empty text and moves nothing.
struct ByteReader {
    const unsigned char* cursor;
    const unsigned char* end;
    bool ok = true;

    ByteReader(const unsigned char* data, size_t length) : cursor(data), end(data + length) {}

    size_t remaining() const { return size_t(end - cursor); }

    uint8_t get8();
    uint16_t get16();
    uint32_t get32();
    uint64_t get64();
    std::string get_text8();
    std::string get_text16();
    // The next `length` bytes, or null (and `ok` cleared) when fewer remain.
    const unsigned char* get_bytes(size_t length);

private:
    uint64_t get_le(int width);
};

// True when the datagram is long enough for the header and carries the magic.
bool is_session_packet(const unsigned char* data, size_t length);
// The session id of a datagram that passed is_session_packet.
uint64_t packet_session_id(const unsigned char* data);

std::vector<unsigned char> packet_header(unsigned char type, uint64_t session_id);
void put8(std::vector<unsigned char>& out, unsigned value);
void put16(std::vector<unsigned char>& out, unsigned value);
void put32(std::vector<unsigned char>& out, uint32_t value);
void put64(std::vector<unsigned char>& out, uint64_t value);
// A short text; a longer text is cut to its first 255 bytes.
void put_text8(std::vector<unsigned char>& out, const std::string& text);
// A long text: up to 255 + 65535 bytes.
void put_text16(std::vector<unsigned char>& out, const std::string& text);

// Only the printable ASCII bytes (32 to 126) of the text, at most `max` of
// them. Everything a peer sends passes through here before it is kept.
std::string clean_text(const std::string& text, size_t max);
// A peer's version text as it goes into a message: letters, digits and
// "+-._" of its first 40 printable bytes, or "another version".
std::string version_text(const std::string& text);
// A random 64-bit value from the operating system's generator, for session
// ids and settings keys.
uint64_t new_session_id();

} // namespace zknet
