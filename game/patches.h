// The patches the front end puts into the game's RAM between fields: the
// picture ratio, the base code patches, the redirected code pointer, the
// toggle and the stubs; and the finding and replacing of pictures in video
// RAM. Every write goes through patch_ram (board/board.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvex2 {

class Board;

// The picture ratios as the game stores them.
inline constexpr uint32_t kAspect4x3 = 0x3FAAAAAB;
inline constexpr uint32_t kAspect16x10 = 0x3FCCCCCD;
inline constexpr uint32_t kAspect16x9 = 0x3FE38E39;
inline constexpr uint32_t kAspect64x27 = 0x4017B426;

// The custom screen ratio (shape 4), process-wide, 16/9 until the front end
// sets it from its settings.
void set_custom_aspect(float ratio);
float custom_aspect();

// Shape 1 16:10, 2 16:9, 3 64:27, 4 the custom ratio, anything else 4:3.
float shape_aspect(int shape);

// Puts the shape's ratio into every place the game reads its picture ratio
// from; true when each place held a known ratio and the game now draws wide.
bool patch_aspect(Board& board, int shape);
// The places `patch_aspect` uses for this board: ZK4_WS_OFFS when it is set,
// else the edition's.
std::vector<uint32_t> aspect_places(const Board& board);
// The ZK4_WS_OFFS form: hexadecimal numbers separated by commas, each made a
// 4-byte-aligned offset inside 32 MB; parsing stops at the first non-number.
std::vector<uint32_t> parse_offset_list(std::string_view text);

// The disc editions' base patches; true when they are all in place.
bool base_patches(Board& board);
void pointer_patch(Board& board);
void toggle_patch(Board& board, bool on);
void stub_patch(Board& board, bool on);

// The offset of the first block of video RAM (at a 32-byte boundary) whose
// anchor bytes and whole block match the hashes, or -1.
int64_t find_vram_block(const Board& board, uint32_t length, uint32_t anchor, uint32_t prefilter,
                        uint64_t anchor_hash, uint64_t block_hash);
// Replaces every copy of `pattern` in video RAM by the first pattern-length
// bytes of `replacement`, marking the pages it changes.
void replace_vram_blocks(Board& board, const std::vector<uint8_t>& pattern, const std::vector<uint8_t>& replacement);

// 64-bit FNV-1a, as the picture search uses it.
uint64_t fnv1a64(const uint8_t* bytes, size_t length);
// Bits 32-63 of the little-endian 8 bytes times the golden-ratio constant:
// the search's cheap first test.
uint32_t vram_prefilter(const uint8_t* bytes);

} // namespace orvex2
