// Session packets: reading and writing the fixed fields and the texts.
#include "net/packets.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <sys/random.h>

namespace zknet {

// The fixed-width reads all end here. A field cut short uses up the rest of the packet and clears
// ok, so a caller can read a run of fields and test ok once afterwards.
uint64_t ByteReader::get_le(int width)
{
    if (!ok)
        return 0;
    if (remaining() < size_t(width)) {
        cursor = end;
        ok = false;
        return 0;
    }
    // Lowest byte first: 0x34 0x12 gives 0x1234. The cast comes before the shift because a 32-bit
    // int can't be shifted by 32 or more.
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint64_t(cursor[i]) << (8 * i);
    cursor += width;
    return value;
}

uint8_t ByteReader::get8()
{
    return uint8_t(get_le(1));
}

uint16_t ByteReader::get16()
{
    return uint16_t(get_le(2));
}

uint32_t ByteReader::get32()
{
    return uint32_t(get_le(4));
}

uint64_t ByteReader::get64()
{
    return get_le(8);
}

// The result points into the packet itself and is valid only as long as that buffer. Unlike
// get_le, a failed read leaves the cursor in place; the cleared ok is what stops later reads.
const unsigned char* ByteReader::get_bytes(size_t length)
{
    if (!ok)
        return nullptr;
    if (remaining() < length) {
        ok = false;
        return nullptr;
    }
    const unsigned char* at = cursor;
    cursor += length;
    return at;
}

// A missing length byte reads as 0 but clears ok, so get_bytes returns null. A text shorter than
// its length is dropped whole, and only ok tells that from a text that is really empty.
std::string ByteReader::get_text8()
{
    if (!ok)
        return {};
    size_t n = get8();
    const unsigned char* bytes = get_bytes(n);
    if (!bytes)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string ByteReader::get_text16()
{
    std::string text = get_text8();
    if (!ok || text.size() != 255 || remaining() < 2)
        return text;
    size_t more = get16();
    const unsigned char* bytes = get_bytes(more);
    // If the second part runs short, the first 255 bytes are still returned with ok cleared, so
    // callers must test ok and not the text.
    if (bytes)
        text.append(reinterpret_cast<const char*>(bytes), more);
    return text;
}

bool is_session_packet(const unsigned char* data, size_t length)
{
    // The length is tested first so that memcmp never reads past a short datagram.
    return length >= PACKET_HEADER_BYTES && std::memcmp(data, PACKET_MAGIC, 4) == 0;
}

uint64_t packet_session_id(const unsigned char* data)
{
    uint64_t id = 0;
    // The id follows four magic bytes and the type byte, so this reads bytes 5 to 12.
    for (int i = 0; i < 8; ++i)
        id |= uint64_t(data[5 + i]) << (8 * i);
    return id;
}

std::vector<unsigned char> packet_header(unsigned char type, uint64_t session_id)
{
    std::vector<unsigned char> out(PACKET_MAGIC, PACKET_MAGIC + 4);
    out.push_back(type);
    put64(out, session_id);
    return out;
}

void put8(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
}

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::vector<unsigned char>& out, uint64_t value)
{
    put32(out, uint32_t(value));
    put32(out, uint32_t(value >> 32));
}

void put_text8(std::vector<unsigned char>& out, const std::string& text)
{
    size_t n = text.size() < 255 ? text.size() : 255;
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), text.begin(), text.begin() + n);
}

// 300 bytes go out as length byte 255, the first 255 bytes, the 16-bit number 45 and the last 45
// bytes.
void put_text16(std::vector<unsigned char>& out, const std::string& text)
{
    put_text8(out, text);
    if (text.size() < 256)
        return;
    size_t more = text.size() - 255;
    if (more > 65535)
        more = 65535;
    put16(out, unsigned(more));
    out.insert(out.end(), text.begin() + 255, text.begin() + 255 + more);
}

std::string clean_text(const std::string& text, size_t max)
{
    std::string out;
    for (unsigned char c : text) {
        // The limit counts kept bytes, so unprintable ones don't use it up.
        if (out.size() >= max)
            break;
        if (c >= 32 && c <= 126)
            out.push_back(char(c));
    }
    return out;
}

std::string version_text(const std::string& text)
{
    std::string out;
    for (char c : clean_text(text, 40)) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || c == '+' || c == '-' || c == '.' || c == '_';
        if (keep)
            out.push_back(c);
    }
    return out.empty() ? "another version" : out;
}

uint64_t new_session_id()
{
    // Ids and keys tell one session's packets from another's, so they come
    // from the system's generator, never from a clock.
    uint64_t id = 0;
    unsigned char* at = reinterpret_cast<unsigned char*>(&id);
    size_t got = 0;
    // getrandom may be interrupted by a signal or give fewer bytes; the loop then carries on from
    // got.
    while (got < sizeof id) {
        ssize_t n = getrandom(at + got, sizeof id - got, 0);
        if (n > 0) {
            got += size_t(n);
        } else if (n < 0 && errno != EINTR) {
            // No getrandom: random_device reads the system's source as well.
            std::random_device device("default");
            // Two 32-bit draws fill the id; bytes already gathered are discarded.
            return (uint64_t(device()) << 32) ^ uint64_t(device());
        }
    }
    return id;
}

} // namespace zknet
