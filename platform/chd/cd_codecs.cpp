// The CD codecs: a hunk of 2,448-byte frames is stored as all the sectors
// compressed together, then all the subcode compressed apart.
#include "platform/chd/cd_sector.h"
#include "platform/chd/chd.h"
#include "platform/chd/codecs.h"

#include <cstring>
#include <vector>

namespace chd {
namespace {

void interleave(const std::vector<uint8_t>& sectors, const std::vector<uint8_t>& subcode, uint8_t* dst, size_t frames)
{
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(dst + f * CD_FRAME_SIZE, sectors.data() + f * CD_MAX_SECTOR_DATA, CD_MAX_SECTOR_DATA);
        std::memcpy(dst + f * CD_FRAME_SIZE + CD_MAX_SECTOR_DATA, subcode.data() + f * CD_MAX_SUBCODE_DATA,
                    CD_MAX_SUBCODE_DATA);
    }
}

// cdzl and cdlz: a bitmap of the frames whose sync and parity were dropped
// (bit f % 8 of byte f / 8), the sectors' compressed length (2 bytes, 3 for
// hunks of 64 KB or more), the sectors, then the subcode in deflate.
class CdCodec final : public Codec {
public:
    explicit CdCodec(std::unique_ptr<Codec> base) : base(std::move(base)), sub(make_zlib_codec()) {}

    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        if (dstlen == 0 || dstlen % CD_FRAME_SIZE != 0)
            return false;
        size_t frames = dstlen / CD_FRAME_SIZE;
        size_t bitmap = (frames + 7) / 8;
        size_t length_bytes = dstlen < 65536 ? 2 : 3;
        size_t header = bitmap + length_bytes;
        if (srclen < header)
            return false;
        size_t base_len = 0;
        for (size_t i = 0; i < length_bytes; ++i)
            base_len = base_len << 8 | src[bitmap + i];
        if (base_len > srclen - header)
            return false;
        sectors.resize(frames * CD_MAX_SECTOR_DATA);
        subcode.resize(frames * CD_MAX_SUBCODE_DATA);
        if (!base->decompress(src + header, base_len, sectors.data(), sectors.size())
            || !sub->decompress(src + header + base_len, srclen - header - base_len, subcode.data(), subcode.size()))
            return false;
        interleave(sectors, subcode, dst, frames);
        for (size_t f = 0; f < frames; ++f) {
            if (src[f / 8] & (1u << (f % 8))) {
                uint8_t* sector = dst + f * CD_FRAME_SIZE;
                std::memcpy(sector, cd_sync_header, kCdSyncBytes);
                cd_ecc_generate(sector);
            }
        }
        return true;
    }

private:
    std::unique_ptr<Codec> base;
    std::unique_ptr<Codec> sub;
    std::vector<uint8_t> sectors, subcode;
};

// cdfl: the sectors as big-endian 16-bit stereo FLAC, the subcode in deflate
// right after the last FLAC frame; nothing is dropped from the sectors.
class CdFlacCodec final : public Codec {
public:
    CdFlacCodec() : sub(make_zlib_codec()) {}

    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        if (dstlen == 0 || dstlen % CD_FRAME_SIZE != 0)
            return false;
        size_t frames = dstlen / CD_FRAME_SIZE;
        sectors.resize(frames * CD_MAX_SECTOR_DATA);
        subcode.resize(frames * CD_MAX_SUBCODE_DATA);
        size_t used = 0;
        if (!flac.decode(src, srclen, sectors.data(), sectors.size(), true, used)
            || !sub->decompress(src + used, srclen - used, subcode.data(), subcode.size()))
            return false;
        interleave(sectors, subcode, dst, frames);
        return true;
    }

private:
    FlacFrames flac;
    std::unique_ptr<Codec> sub;
    std::vector<uint8_t> sectors, subcode;
};

} // namespace

std::unique_ptr<Codec> make_cd_codec(uint32_t tag)
{
    switch (tag) {
    case CHD_CODEC_CD_ZLIB:
        return std::make_unique<CdCodec>(make_zlib_codec());
    case CHD_CODEC_CD_LZMA:
        return std::make_unique<CdCodec>(make_lzma_codec());
    case CHD_CODEC_CD_FLAC:
        return std::make_unique<CdFlacCodec>();
    default:
        return nullptr;
    }
}

} // namespace chd
