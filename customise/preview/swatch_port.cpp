// The swatch book's preview: the book's calls answered by a preview board.
#include "customise/preview/swatch_port.h"

#include "customise/preview/preview.h"
#include "customise/preview/preview_impl.h"
#include "rend/renderer_state.h"
#include "rend/texture_cache.h"

namespace zk4preview {

namespace {

// Owns the preview, so destroying the port stops and joins its thread. Requests, results and
// camera values pass straight to the preview; two of the texture calls reach into its renderer's
// cache, which has a mutex of its own.
class SwatchPort final : public swatches::PreviewPort {
public:
    explicit SwatchPort(std::unique_ptr<Preview> p) : preview(std::move(p)) {}

    uint64_t request(int fighter, int costume, const orvex2::Zk4Look& look) override
    {
        return preview->request(fighter, costume, look);
    }
    bool take_finished(uint64_t number, swatches::Picture& out) override
    {
        // Filled first and moved on success, so `out` stays as it was while no picture is ready.
        Picture picture;
        if (!preview->result(number, picture))
            return false;
        out.pixels = std::move(picture.pixels);
        out.width = picture.width;
        out.height = picture.height;
        return true;
    }
    bool failed() override { return preview->state == Preview::kNone; }
    void pause() override { preview->pause(); }
    void resume() override { preview->resume(); }
    void set_camera(float angle, float distance, float height) override
    {
        Camera& c = preview->camera();
        c.yaw = angle;
        c.distance = distance;
        c.height = height;
    }
    // Goes through the camera block, because the preview's own render_scale is read once at load.
    void set_render_scale(int scale) override { preview->camera().render_scale = scale; }
    void set_texel_keeping(bool on) override { preview->hold_textures(on); }
    void clear_textures() override
    {
        // Empties the copies without ending the holding, unlike set_texel_keeping(false).
        orvex2::rend::TexCache& cache = preview->impl->renderer.state->textures;
        std::lock_guard lock(cache.copies_mutex);
        cache.copies.clear();
    }
    swatches::TexSnapshot copy_textures() override
    {
        orvex2::rend::TexCache& cache = preview->impl->renderer.state->textures;
        swatches::TexSnapshot out;
        // Held for the whole loop, so that the copies are not changed while they are walked.
        std::lock_guard lock(cache.copies_mutex);
        for (const auto& [key, copy] : cache.copies)
            out[key] = swatches::TexEntry{copy.tcw, copy.width, copy.height, copy.texels};
        return out;
    }

private:
    std::unique_ptr<Preview> preview;
};

} // namespace

std::unique_ptr<swatches::PreviewPort> make_swatch_preview(const std::string& version)
{
    auto preview = std::make_unique<Preview>();
    // Both must be set before open, whose thread passes them to the renderer at load. A null
    // return means that open was refused; a load that fails shows up later through failed().
    preview->render_scale = 1;
    preview->gpu_drawing = false;
    std::string error;
    if (!preview->open(version, error))
        return nullptr;
    return std::make_unique<SwatchPort>(std::move(preview));
}

} // namespace zk4preview
