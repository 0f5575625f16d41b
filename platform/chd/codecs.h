// The hunk codecs of CHD v5: each turns one compressed hunk back into exactly
// the bytes it was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace chd {

class Codec {
public:
    virtual ~Codec() = default;
    // Exactly dstlen bytes from src, or false when the data is damaged.
    virtual bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) = 0;
};

// Null for a tag this reader does not know.
std::unique_ptr<Codec> make_codec(uint32_t tag);

std::unique_ptr<Codec> make_zlib_codec();
std::unique_ptr<Codec> make_lzma_codec();
std::unique_ptr<Codec> make_huffman_codec();
std::unique_ptr<Codec> make_zstd_codec();
std::unique_ptr<Codec> make_flac_codec();
std::unique_ptr<Codec> make_cd_codec(uint32_t tag);

// Decodes FLAC frames of 16-bit stereo samples into dst (interleaved, in the
// given byte order) until dstlen bytes are filled. `used` gets the compressed
// bytes the frames took, so data stored after them can be found.
class FlacFrames {
public:
    FlacFrames();
    ~FlacFrames();
    FlacFrames(const FlacFrames&) = delete;
    FlacFrames& operator=(const FlacFrames&) = delete;

    bool decode(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen, bool big_endian, size_t& used);

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace chd
