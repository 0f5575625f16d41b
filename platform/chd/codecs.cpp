// The general-purpose hunk codecs: deflate, LZMA, Huffman and zstd.
#include "platform/chd/codecs.h"

#include "platform/chd/chd.h"
#include "platform/chd/huffman.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>

namespace chd {
namespace {

// Raw deflate, no zlib header.
class ZlibCodec final : public Codec {
public:
    // Negative window bits are zlib's way of asking for raw deflate. The stream is set up once and
    // reset for each hunk, which saves its allocations.
    ZlibCodec() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~ZlibCodec() override
    {
        if (ready)
            inflateEnd(&stream);
    }

    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        // zlib counts in uInt, so longer lengths are refused before the casts below could cut
        // them. The reset also clears what a failed hunk left behind.
        if (!ready || srclen > UINT_MAX || dstlen > UINT_MAX || inflateReset(&stream) != Z_OK)
            return false;
        // next_in is not const by default, but inflate does not write to its input.
        stream.next_in = const_cast<Bytef*>(src);
        stream.avail_in = uInt(srclen);
        stream.next_out = dst;
        stream.avail_out = uInt(dstlen);
        // All input and all output space are given at once. Z_BUF_ERROR can simply mean that dst
        // filled up before the end of the stream was seen, so avail_out decides.
        int status = inflate(&stream, Z_FINISH);
        // A full hunk is enough; the CRC of the hunk says whether it is right.
        return (status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR) && stream.avail_out == 0;
    }

private:
    z_stream stream{};
    bool ready = false;
};

// Raw LZMA without an end marker; the properties are fixed (lc 3, lp 0, pb 2)
// and the dictionary need not be larger than the hunk.
class LzmaCodec final : public Codec {
public:
    ~LzmaCodec() override { lzma_end(&stream); }

    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        lzma_options_lzma options{};
        // The preset fills every option, and returns true on failure. The fields that matter to
        // the format are overwritten after it.
        if (lzma_lzma_preset(&options, 0))
            return false;
        // Matches cannot reach back past the start of the hunk, so its length is enough. liblzma
        // has a 4,096-byte minimum, to which a 2,048-byte hunk is raised.
        options.dict_size = uint32_t(std::max<size_t>(dstlen, LZMA_DICT_SIZE_MIN));
        options.lc = 3;
        options.lp = 0;
        options.pb = 2;
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        // Re-initialising the same stream keeps its allocations.
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
            return false;
        stream.next_in = src;
        stream.avail_in = srclen;
        stream.next_out = dst;
        stream.avail_out = dstlen;
        // Without an end marker, only a full dst says the hunk is complete.
        while (stream.avail_out != 0) {
            size_t before_in = stream.avail_in, before_out = stream.avail_out;
            lzma_ret status = lzma_code(&stream, LZMA_RUN);
            if (status != LZMA_OK)
                break;
            // A call that neither reads nor writes means the input has run out; without this test
            // the loop might not end.
            if (stream.avail_in == before_in && stream.avail_out == before_out)
                break;
        }
        return stream.avail_out == 0;
    }

private:
    lzma_stream stream = LZMA_STREAM_INIT;
};

// A Huffman code over bytes, its tree at the start of the hunk.
class HuffmanCodec final : public Codec {
public:
    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        BitReader bits(src, srclen);
        // Each hunk brings its own tree, which has to be read before the first symbol because the
        // codes follow it in the same bit stream.
        if (!tree.import_tree_huffman(bits))
            return false;
        for (size_t i = 0; i < dstlen; ++i) {
            int symbol = tree.decode(bits);
            if (symbol < 0)
                return false;
            dst[i] = uint8_t(symbol);
        }
        // Running past the input is checked once, after the loop, so dst may already hold wrong
        // bytes when this returns false.
        return !bits.overflowed();
    }

private:
    Huffman tree{256, 16};
};

// One zstd context serves all hunks. If creating it failed, the constructor cannot say so, and
// each decompress returns false instead.
class ZstdCodec final : public Codec {
public:
    ZstdCodec() : context(ZSTD_createDCtx()) {}
    ~ZstdCodec() override { ZSTD_freeDCtx(context); }

    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        if (!context)
            return false;
        size_t made = ZSTD_decompressDCtx(context, dst, dstlen, src, srclen);
        // Data longer than dst is an error in zstd itself; shorter data is caught by comparing the
        // length.
        return !ZSTD_isError(made) && made == dstlen;
    }

private:
    ZSTD_DCtx* context;
};

} // namespace

std::unique_ptr<Codec> make_zlib_codec() { return std::make_unique<ZlibCodec>(); }
std::unique_ptr<Codec> make_lzma_codec() { return std::make_unique<LzmaCodec>(); }
std::unique_ptr<Codec> make_huffman_codec() { return std::make_unique<HuffmanCodec>(); }
std::unique_ptr<Codec> make_zstd_codec() { return std::make_unique<ZstdCodec>(); }

// Returns null for a tag without a codec here, which open_source turns into CHDERR_CODEC_ERROR.
// The CD tags go on to make_cd_codec, which wraps the plain deflate and LZMA codecs made above.
std::unique_ptr<Codec> make_codec(uint32_t tag)
{
    switch (tag) {
    case CHD_CODEC_ZLIB:
        return make_zlib_codec();
    case CHD_CODEC_LZMA:
        return make_lzma_codec();
    case CHD_CODEC_HUFFMAN:
        return make_huffman_codec();
    case CHD_CODEC_ZSTD:
        return make_zstd_codec();
    case CHD_CODEC_FLAC:
        return make_flac_codec();
    case CHD_CODEC_CD_ZLIB:
    case CHD_CODEC_CD_LZMA:
    case CHD_CODEC_CD_FLAC:
        return make_cd_codec(tag);
    default:
        return nullptr;
    }
}

} // namespace chd
