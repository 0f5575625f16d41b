// Batching of a frame's geometry: which pieces share a draw, and that whatever overlaps keeps its paint order.
#include "tests/ui/render_recorder.h"
#include "ui/rml_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using uitest::RenderRecorder;

// Lays out a frame as numbered quads, runs them through ui::GeometryBatcher and checks which of
// them end up sharing a draw. draw_all turns each Piece into geometry and a DrawState, adds them
// in paint order, flushes into a RenderRecorder and returns the piece numbers draw by draw. The
// caller owns the recorder, so a test can go on to read textures and scissor state from the same
// draws.
struct Piece {
    int texture;      // 0 for plain colour
    bool clipped;
    float x, y, w, h; // pixels
};

// Each piece is a quad whose red byte is its number, so a draw's pieces can be read back.
std::vector<std::vector<int>> draw_all(const std::vector<Piece>& pieces, RenderRecorder& r,
                                       Rml::Rectanglei clip = {{0, 0}, {100, 100}})
{
    ui::GeometryBatcher batcher;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        ui::Geometry g;
        // The number has to fit in one byte, so a list of more than 256 pieces would repeat ids.
        Rml::ColourbPremultiplied c{std::uint8_t(i), 0, 0, 255};
        const Rml::Vertex v[4] = {{{p.x, p.y}, c, {}},
                                  {{p.x + p.w, p.y}, c, {}},
                                  {{p.x + p.w, p.y + p.h}, c, {}},
                                  {{p.x, p.y + p.h}, c, {}}};
        g.quad(v);
        ui::DrawState s;
        s.texture = Rml::TextureHandle(p.texture);
        s.clipped = p.clipped;
        if (p.clipped)
            s.scissor = clip;
        batcher.add(s, g);
    }
    batcher.flush(r);
    std::vector<std::vector<int>> out;
    for (const RenderRecorder::Draw& d : r.draws) {
        std::vector<int> ids;
        // Each piece adds four vertices of one colour, so the first of every four names it: eight
        // vertices give two ids, read at 0 and 4. This relies on a quad's vertices staying
        // together in the draw.
        for (size_t k = 0; k < d.vertices.size(); k += 4)
            ids.push_back(d.vertices[k].colour.red);
        out.push_back(ids);
    }
    return out;
}

// A piece joins an earlier draw of its state only when it is clear of what it would pass. Text at
// x 50 goes back past the box at 10 to 30, while text at 25 to 35 cuts into that box and needs a
// draw of its own.
TEST(GeometryBatcher, JoinsPiecesOfAStateOnlyPastWhatTheyDoNotOverlap)
{
    const struct {
        const char* what;
        std::vector<Piece> pieces;
        std::vector<std::vector<int>> draws;
        std::vector<int> textures;
    } cases[] = {
        {"rows of box and text side by side: one draw each",
         {{0, false, 0, 0, 50, 10}, {1, false, 2, 2, 20, 6}, {0, false, 0, 20, 50, 10}, {1, false, 2, 22, 20, 6}},
         {{0, 2}, {1, 3}},
         {0, 1}},
        {"a box over text waits for it; text clear of the box goes back",
         {{1, false, 0, 0, 20, 10}, {0, false, 10, 0, 20, 10}, {1, false, 50, 50, 10, 10}},
         {{0, 2}, {1}},
         {1, 0}},
        {"text over the box stays after it",
         {{1, false, 0, 0, 20, 10}, {0, false, 10, 0, 20, 10}, {1, false, 25, 5, 10, 10}},
         {{0}, {1}, {2}},
         {1, 0, 1}},
        {"a pixel apart counts as touching: the order stays",
         {{1, false, 0, 0, 10, 10}, {0, false, 11, 0, 10, 10}, {1, false, 22, 0, 10, 10}},
         {{0}, {1}, {2}},
         {1, 0, 1}},
        {"two textures over a box keep their turns",
         {{0, false, 0, 0, 90, 90}, {1, false, 10, 10, 10, 10}, {2, false, 30, 10, 10, 10}, {1, false, 50, 10, 10, 10}},
         {{0}, {1, 3}, {2}},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        RenderRecorder r;
        EXPECT_EQ(draw_all(c.pieces, r), c.draws) << c.what;
        // The piece numbers don't show the state a draw was made with, so the textures are
        // compared separately, in draw order.
        std::vector<int> textures;
        for (const RenderRecorder::Draw& d : r.draws)
            textures.push_back(int(d.texture));
        EXPECT_EQ(textures, c.textures) << c.what;
    }
}

TEST(GeometryBatcher, ScissorIsPartOfTheStateAndCutsPiecesAway)
{
    RenderRecorder r;
    Rml::Rectanglei clip{{0, 0}, {40, 40}};
    // Clipped, unclipped, clipped again: two draws, the scissor on for one and off for the other.
    auto draws = draw_all({{0, true, 0, 0, 10, 10}, {0, false, 50, 50, 10, 10}, {0, true, 20, 20, 10, 10},
                           {0, true, 60, 0, 10, 10}},
                          r, clip);
    EXPECT_EQ(draws, (std::vector<std::vector<int>>{{0, 2}, {1}})); // the piece outside its scissor is gone
    // Asserted rather than expected, because the lines below index both draws.
    ASSERT_EQ(r.draws.size(), 2u);
    EXPECT_TRUE(r.draws[0].scissor_on);
    EXPECT_EQ(r.draws[0].scissor, clip);
    EXPECT_FALSE(r.draws[1].scissor_on);
    EXPECT_FALSE(r.scissor_on); // left off after the frame
}

} // namespace
