// FLAC hunks: 16-bit stereo frames with no stream header of their own, so
// the decoder is handed a made-up one (44,100 Hz, 2 channels, 16 bits).
#include "platform/chd/codecs.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace chd {

// Feeds FLAC frames that lack a stream header to libFLAC through callbacks and collects the
// samples as interleaved 16-bit bytes. One State is shared by decode() and the callbacks, which
// receive it as their data pointer: on_read hands out the made-up header and then src, on_write
// appends to dst, and on_error raises a flag. decode() must point the State at its buffers before
// it resets and steps the decoder. Afterwards it works out how much of src the frames took.
// FlacCodec puts the byte-order choice in front of this.
struct FlacFrames::State {
    FLAC__StreamDecoder* decoder = nullptr;
    bool initialised = false;

    // 4 bytes of marker, 4 of block header and 34 of STREAMINFO make 42.
    uint8_t header[42];
    const uint8_t* src = nullptr;
    size_t srclen = 0;
    uint64_t read_pos = 0;  // in header + src

    uint8_t* dst = nullptr;
    size_t dstlen = 0;
    size_t written = 0;
    bool big_endian = false;
    // Raised by on_write or on_error. decode() looks at it after each step, because an error
    // callback alone does not make a libFLAC step return false.
    bool failed = false;
};

namespace {

using State = FlacFrames::State;

// The zero fill matters: STREAMINFO reads zero frame sizes, sample total and MD5 sum as unknown.
void fill_header(uint8_t* h)
{
    std::memset(h, 0, 42);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // last metadata block, STREAMINFO
    h[7] = 34;
    // Block sizes 16 to 65,535, frame sizes unknown; the frames carry their own.
    h[8] = 0x00, h[9] = 0x10, h[10] = 0xff, h[11] = 0xff;
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of total samples (unknown).
    uint64_t format = uint64_t(44100) << 44 | uint64_t(1) << 41 | uint64_t(15) << 36;
    // Most significant byte first. Offset 18 is 8 for marker and block header plus 10 for the
    // block and frame sizes.
    for (int i = 0; i < 8; ++i)
        h[18 + i] = uint8_t(format >> (56 - 8 * i));
}

// One request may draw on both sources: asked for 100 bytes at the start, it copies the 42 header
// bytes and then up to 58 from src. A short count is fine; zero bytes means the end.
FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    State& s = *static_cast<State*>(data);
    size_t want = *bytes, got = 0;
    while (got < want) {
        if (s.read_pos < sizeof s.header) {
            size_t n = std::min<size_t>(want - got, sizeof s.header - size_t(s.read_pos));
            std::memcpy(buffer + got, s.header + s.read_pos, n);
            got += n;
            s.read_pos += n;
            continue;
        }
        uint64_t at = s.read_pos - sizeof s.header;
        if (at >= s.srclen)
            break;
        size_t n = std::min<size_t>(want - got, size_t(s.srclen - at));
        std::memcpy(buffer + got, s.src + at, n);
        got += n;
        s.read_pos += n;
    }
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC needs this to answer get_decode_position(), where it takes its own unread input off the
// offset given here.
FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    *offset = static_cast<State*>(data)->read_pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data)
{
    State& s = *static_cast<State*>(data);
    size_t samples = frame->header.blocksize;
    // A stereo pair takes 4 bytes. A frame larger than the room left is refused whole, so written
    // never passes dstlen and the subtraction cannot wrap.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || samples * 4 > s.dstlen - s.written) {
        s.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* out = s.dst + s.written;
    for (size_t i = 0; i < samples; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // Keeps the two's complement bits: -2 becomes 0xfffe, stored as ff fe in big-endian
            // order and fe ff otherwise.
            uint16_t v = uint16_t(buffer[ch][i]);
            out[0] = uint8_t(s.big_endian ? v >> 8 : v);
            out[1] = uint8_t(s.big_endian ? v : v >> 8);
            out += 2;
        }
    }
    s.written += samples * 4;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    static_cast<State*>(data)->failed = true;
}

} // namespace

// A decoder that cannot be set up leaves initialised false, and decode() then refuses every call.
// The decoder keeps the State's address, which stays fixed behind the unique_ptr.
FlacFrames::FlacFrames() : state(std::make_unique<State>())
{
    fill_header(state->header);
    state->decoder = FLAC__stream_decoder_new();
    if (state->decoder) {
        state->initialised = FLAC__stream_decoder_init_stream(state->decoder, on_read, nullptr, on_tell, nullptr, nullptr,
                                                              on_write, nullptr, on_error, state.get())
                             == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    }
}

FlacFrames::~FlacFrames()
{
    if (state->decoder)
        FLAC__stream_decoder_delete(state->decoder);
}

// Succeeds only when whole frames fill dst exactly; on failure dst may be partly written and
// `used` is left alone. The step limit ends input that makes no progress: 4,096 bytes allow 1,027
// steps.
bool FlacFrames::decode(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen, bool big_endian, size_t& used)
{
    State& s = *state;
    if (!s.initialised)
        return false;
    s.src = src;
    s.srclen = srclen;
    // With no seek callback, the rewind has to happen here before the reset.
    s.read_pos = 0;
    s.dst = dst;
    s.dstlen = dstlen;
    s.written = 0;
    s.big_endian = big_endian;
    s.failed = false;
    // A reset starts over at the made-up header without freeing the buffers.
    if (!FLAC__stream_decoder_reset(s.decoder))
        return false;
    // Each call takes the header or one frame, and a frame holds at least one sample.
    for (size_t calls = 0; s.written < dstlen && calls <= dstlen / 4 + 2; ++calls) {
        if (!FLAC__stream_decoder_process_single(s.decoder) || s.failed)
            return false;
        FLAC__StreamDecoderState now = FLAC__stream_decoder_get_state(s.decoder);
        if (now == FLAC__STREAM_DECODER_END_OF_STREAM || now == FLAC__STREAM_DECODER_ABORTED)
            break;
    }
    if (s.failed || s.written != dstlen)
        return false;
    // The position counts the header too, so 1,042 means 1,000 bytes of src were used.
    FLAC__uint64 position = 0;
    if (!FLAC__stream_decoder_get_decode_position(s.decoder, &position) || position < sizeof s.header
        || position - sizeof s.header > srclen)
        return false;
    used = size_t(position - sizeof s.header);
    return true;
}

namespace {

// The first byte says in which order the samples' bytes go back.
class FlacCodec final : public Codec {
public:
    bool decompress(const uint8_t* src, size_t srclen, uint8_t* dst, size_t dstlen) override
    {
        if (srclen < 1 || dstlen % 4 != 0 || (src[0] != 'L' && src[0] != 'B'))
            return false;
        size_t used = 0;
        return frames.decode(src + 1, srclen - 1, dst, dstlen, src[0] == 'B', used);
    }

private:
    // Kept between hunks so the decoder is set up once and then reset. Its State changes during a
    // call, so calls on one codec must not overlap.
    FlacFrames frames;
};

} // namespace

std::unique_ptr<Codec> make_flac_codec() { return std::make_unique<FlacCodec>(); }

} // namespace chd
