// The screen filter.
#include "app/screen_filter.h"

#include <algorithm>
#include <cmath>

// Builds an image of brightness factors the size of the picture and blends it over the picture.
// filter_texels() shades each texel by its row and, for kind 2, also by its column and its
// distance from the centre. draw() keeps the texture made from it and builds a new one only when
// the size or the kind changes. ScreenFilter owns that texture, so release() has to run while the
// renderer still exists.
std::vector<std::uint32_t> filter_texels(int W, int H, int kind, bool doubling)
{
    // V output rows per game line; the lines fade in from 720 rows to 1,440.
    const double V = H / 480.0;
    const long L = std::max(1L, std::lround(V));
    // At 1,080 rows V is 2.25, which is half strength: 0.3 for kind 1. L is then 2, and the rows
    // alternate between 0.7 and 1.
    const double s = (kind == 2 ? 0.45 : 0.6) * std::clamp((V - 1.5) / 1.5, 0.0, 1.0);
    // With three rows to a line at full strength 0.6, the sine gives 0.5, 1 and 0.5, so the rows
    // come out as 0.7, 1 and 0.7.
    std::vector<double> rows(static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        rows[static_cast<size_t>(y)] =
            L == 2 ? (y % 2 == 0 ? 1 - s : 1.0)
                   : 1 - (1 - std::sin(((y % L) + 0.5) / static_cast<double>(L) * M_PI)) * s;
    auto value = [&](int x, int y, int c) {
        const double r = rows[static_cast<size_t>(y)];
        if (kind != 2)
            return r;
        const double u = 2 * (x + 0.5) / W - 1, w = 2 * (y + 0.5) / H - 1;
        // q runs from 0 at the centre to almost 1 in the corners, which darkens them to about
        // 0.78.
        const double q = std::min(0.5 * (u * u + w * w), 1.0);
        return r * (x % 3 == c ? 1.0 : 0.78) * (1 - 0.22 * q * q);
    };
    double k = 255;
    if (doubling) {
        double sum = 0, n = 0;
        for (int y = 0; y < H; y += 3)
            for (int x = 0; x < W; x += 7)
                for (int c = 0; c < 3; ++c) {
                    sum += value(x, y, c);
                    ++n;
                }
        // 127.5 is neutral when doubling, and dividing by the average shade makes up for the dark
        // lines: an average of 0.8 gives a gain of 1.25. The gain stops at 1.4.
        k = 127.5 * std::min(sum > 0 ? n / sum : 1.4, 1.4);
    }
    std::vector<std::uint32_t> texels(static_cast<size_t>(W) * static_cast<size_t>(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint32_t t = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                // Capped at 255 so that a bright value can't spill into the next channel's bits.
                const auto byte = static_cast<std::uint32_t>(std::min(k * value(x, y, c) + 0.5, 255.0));
                t |= byte << (16 - 8 * c);  // red, green, blue from the top byte down
            }
            texels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] = t;
        }
    return texels;
}

ScreenFilter::~ScreenFilter() { release(); }

void ScreenFilter::release()
{
    if (texture)
        SDL_DestroyTexture(texture);
    texture = nullptr;
    width = height = made_for = 0;
}

void ScreenFilter::draw(SDL_Renderer* renderer, int kind, float x, float y, float w, float h)
{
    if (kind != 1 && kind != 2)
        return;
    const int X0 = static_cast<int>(std::lround(x)), Y0 = static_cast<int>(std::lround(y));
    // The size comes from the rounded edges, not from a rounded width: x 0.4 and w 10.2 cover
    // columns 0 to 11.
    const int W = static_cast<int>(std::lround(x + w)) - X0, H = static_cast<int>(std::lround(y + h)) - Y0;
    if (W < 1 || H < 1)
        return;
    if (!texture || width != W || height != H || made_for != kind) {
        release();
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, W, H);
        if (!texture)
            return;
        // Twice source times destination, the destination's alpha kept.
        const SDL_BlendMode doubling =
            SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_SRC_COLOR, SDL_BLENDOPERATION_ADD,
                                       SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
        const bool doubles = SDL_SetTextureBlendMode(texture, doubling) == 0;
        // Plain multiplying can't brighten, so the texels are then made without the gain.
        if (!doubles)
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_MOD);
        const std::vector<std::uint32_t> texels = filter_texels(W, H, kind, doubles);
        SDL_UpdateTexture(texture, nullptr, texels.data(), W * 4);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        width = W;
        height = H;
        made_for = kind;
    }
    const SDL_Rect to{X0, Y0, W, H};
    SDL_RenderCopy(renderer, texture, nullptr, &to);
}
