// Fuzzes the frame file reader: what it accepts must lay its pages into
// video RAM and encode to a file that reads back the same.
#include "board/frame_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    orvex2::FrameFile file;
    std::string error;
    if (!orvex2::decode_frame_file(data, size, file, error))
        return 0;
    static std::vector<uint8_t> video_ram(16u << 20);
    orvex2::apply_frame_pages(file, video_ram.data());
    auto again = orvex2::encode_frame_file(file.frame, file.cycle, video_ram.data(), file.pages);
    orvex2::FrameFile back;
    if (!orvex2::decode_frame_file(again.data(), again.size(), back, error) || back.pages != file.pages ||
        back.frame.params != file.frame.params || back.frame.quarn_records != file.frame.quarn_records ||
        back.page_bytes != file.page_bytes)
        std::abort();
    return 0;
}
