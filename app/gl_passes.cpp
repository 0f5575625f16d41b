// The colour processing and the sharpening upscaler as GL programs.
#include "app/gl_passes.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// Recolours and upscales SDL textures with GL shaders run inside SDL's own renderer. A colour pass
// turns a preset, brightness and gamma into uniforms, draws the source into a texture of the same
// size and copies that to the current render target; the sharp pass draws straight to the current
// target. Both go through one GlState, which loads the entry points, holds the linked programs and
// puts back the GL state it changes around each draw. When a pass can't run on a renderer, it is
// marked as given up until the renderer changes. The colour pass then falls back to a plain copy,
// while the sharp pass returns false.
const ColourPreset kColourPresets[6] = {
    {"Off", 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"Zarn arcade (ARI, 9300 K)",
     2.5f,
     {1.327213f, -0.3802109f, -0.1003608f, -0.0241849f, 0.9544506f, 0.0807359f, -0.0239586f, -0.0409736f, 1.407656f}},
    {"Sony PVM-20M2U (9300 K)",
     2.25f,
     {0.9241392f, -0.0690701f, -0.0084279f, 0.0231962f, 0.9729222f, 0.0148832f, -0.0054876f, 0.0098221f, 1.33839f}},
    {"BT.601 NTSC (9300 K, Japan)",
     0,
     {0.7822491f, 0.0506169f, 0.0137752f, 0.0147969f, 0.9741745f, 0.0220302f, -0.0013501f, -0.0044077f, 1.348482f}},
    {"BT.601 NTSC (6500 K, US)",
     0,
     {0.9395421f, 0.0501814f, 0.0102766f, 0.0177722f, 0.9657929f, 0.0164349f, -0.0016216f, -0.0043697f, 1.005991f}},
    {"BT.601 PAL (6500 K, Europe, Australia)", 0, {1.044043f, -0.0440432f, 0, 0, 1, 0, 0, 0.0117934f, 0.9882066f}},
};

// Packs the matrix as three rows of four floats, the layout of the shader's m[3]. The fourth float
// of the first row carries the decoding exponent; those of the other two rows stay zero.
ColourUniforms colour_uniforms(int preset, int brightness, int gamma)
{
    // Brightness scales linear light, so the percentage is first raised to 2.2: 50 gives about
    // 0.218 and 100 gives exactly 1.
    const float t = std::pow(brightness / 100.0f, 2.2f);
    // A preset outside 0 to 5 falls back to entry 0, the identity matrix.
    const ColourPreset& p = kColourPresets[preset >= 0 && preset <= 5 ? preset : 0];
    // A result of 0 selects the piecewise sRGB curve, which happens only at gamma 100 with a
    // preset that has no exponent of its own. Any other gamma needs a plain power, so such a
    // preset starts from 2.2: gamma 110 gives 2.2 / 1.1 = 2.0. Preset 1 at gamma 125 gives 2.5 /
    // 1.25 = 2.0.
    const float g = gamma == 100 ? p.decode_gamma : (p.decode_gamma > 0 ? p.decode_gamma : 2.2f) / (gamma / 100.0f);
    ColourUniforms u{};
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k)
            u[static_cast<size_t>(4 * row + k)] = p.m[3 * row + k] * t;
    u[3] = g;
    return u;
}

// The CPU counterpart of the colour fragment shader: decode to linear light, apply the matrix,
// encode as sRGB. A change to the maths here belongs in the shader too. With preset 0 and gamma
// 100, an input of 0.5 decodes to about 0.214; brightness 50 scales that to about 0.047, which
// encodes to about 0.24.
void colour_pixel(const ColourUniforms& u, const float in[3], float out[3])
{
    float c[3];
    for (int k = 0; k < 3; ++k) {
        const float v = std::clamp(in[k], 0.0f, 1.0f);
        c[k] = u[3] > 0 ? std::pow(v, u[3]) : v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    for (int row = 0; row < 3; ++row) {
        const float* m = &u[static_cast<size_t>(4 * row)];
        // Rows with negative factors or a sum above 1 can leave the range, so the result is
        // clamped before the power below, which has no real result for a negative base.
        const float v = std::clamp(m[0] * c[0] + m[1] * c[1] + m[2] * c[2], 0.0f, 1.0f);
        out[row] = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    }
}

namespace {

// Positions arrive already in clip space, so there is no matrix. The text carries no #version line
// because link() puts one in front of it, and that line has to come first.
const char kVertex[] = R"(
attribute vec2 pos;
attribute vec2 uv_in;
varying vec2 uv;
void main() { uv = uv_in; gl_Position = vec4(pos, 0.0, 1.0); }
)";

// The same steps as colour_pixel, with both halves of each curve computed and mix() choosing per
// channel. fix.x swaps red and blue on reading, fix.y forces the alpha to opaque; otherwise the
// source's alpha passes through unchanged.
const char kColourFragment[] = R"(
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D pic;
uniform vec4 m[3];
uniform vec2 fix;
varying vec2 uv;
void main() {
    vec4 t = texture2D(pic, uv);
    if (fix.x > 0.5) t = t.bgra;
    if (fix.y > 0.5) t.a = 1.0;
    vec3 c = clamp(t.rgb, 0.0, 1.0);
    if (m[0].w > 0.0)
        c = pow(c, vec3(m[0].w));
    else
        c = mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), vec3(greaterThan(c, vec3(0.04045))));
    c = clamp(vec3(dot(m[0].xyz, c), dot(m[1].xyz, c), dot(m[2].xyz, c)), 0.0, 1.0);
    c = mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, vec3(greaterThan(c, vec3(0.0031308))));
    gl_FragColor = vec4(c, t.a);
}
)";

// Catmull-Rom in nine bilinear taps, then a sharpening that stays within
// the neighbourhood's range, stronger where the contrast is low.
const char kSharpFragment[] = R"(
#ifdef GL_ES
precision highp float;
#endif
uniform sampler2D pic;
uniform vec4 size;
uniform vec4 opt;
varying vec2 uv;
vec3 tap(float x, float y) { return texture2D(pic, vec2(x, y)).rgb; }
void main() {
    vec2 s = uv * size.xy;
    vec2 c = floor(s - 0.5) + 0.5;
    vec2 f = s - c;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 o12 = w2 / w12;
    vec2 t0 = (c - 1.0) * size.zw;
    vec2 t12 = (c + o12) * size.zw;
    vec2 t3 = (c + 2.0) * size.zw;
    vec3 col = (tap(t0.x, t0.y) * w0.x + tap(t12.x, t0.y) * w12.x + tap(t3.x, t0.y) * w3.x) * w0.y
             + (tap(t0.x, t12.y) * w0.x + tap(t12.x, t12.y) * w12.x + tap(t3.x, t12.y) * w3.x) * w12.y
             + (tap(t0.x, t3.y) * w0.x + tap(t12.x, t3.y) * w12.x + tap(t3.x, t3.y) * w3.x) * w3.y;
    vec3 n = tap(uv.x, uv.y - size.w);
    vec3 so = tap(uv.x, uv.y + size.w);
    vec3 e = tap(uv.x + size.z, uv.y);
    vec3 w = tap(uv.x - size.z, uv.y);
    vec3 lo = min(min(min(n, so), min(e, w)), col);
    vec3 hi = max(max(max(n, so), max(e, w)), col);
    vec3 amount = sqrt(clamp(min(lo, 1.0 - hi) / max(hi, vec3(0.0001)), 0.0, 1.0)) * opt.x;
    vec3 mean = (n + so + e + w) * 0.25;
    col = clamp(col + (col - mean) * amount, lo, hi);
    float a = opt.y > 0.5 ? 1.0 : texture2D(pic, uv).a;
    gl_FragColor = vec4(col, a);
}
)";

using BindTexture = void(APIENTRY*)(GLenum, GLuint);
using Rectangle = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei);
using Capability = void(APIENTRY*)(GLenum);
using DrawArrays = void(APIENTRY*)(GLenum, GLint, GLsizei);
using IsEnabled = GLboolean(APIENTRY*)(GLenum);
using GetIntegers = void(APIENTRY*)(GLenum, GLint*);

// One list drives both the members of Gl and their loading, so a new function needs just one row
// here. The second column must be the exact GL name, since its text is what gets looked up.
#define GL_ENTRY_POINTS(X)                                                                                           \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                         \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                       \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                           \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                                 \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                       \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                         \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                                             \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                       \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                             \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                               \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                                               \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                                             \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                       \
    X(BindTexture, glBindTexture)                                                                \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                             \
    X(Rectangle, glViewport)                                                   \
    X(Capability, glDisable)                                                                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                                   \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                                 \
    X(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv)                                                               \
    X(DrawArrays, glDrawArrays)                                                         \
    X(Capability, glEnable)                                                                             \
    X(IsEnabled, glIsEnabled)                                                                     \
    X(GetIntegers, glGetIntegerv)                                                                \
    X(Rectangle, glScissor)

struct Gl {
#define GL_MEMBER(type, name) type name = nullptr;
    GL_ENTRY_POINTS(GL_MEMBER)
#undef GL_MEMBER

    bool load()
    {
// The lookup needs a current GL context. The first name not found ends load() with false, leaving
// the later members null, so the table may be used only after load() returned true.
#define GL_LOAD(type, name)                                                                                          \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                                                     \
    if (!name)                                                                                                       \
        return false;
        GL_ENTRY_POINTS(GL_LOAD)
#undef GL_LOAD
        return true;
    }
};

// One program of the vertex shader above and a fragment shader.
struct Program {
    // 0 means not linked yet; the passes link on demand and release() deletes only non-zero ids.
    GLuint id = 0;
    // Locations of the two names given to link(), in that order. GL silently ignores writes to
    // location -1.
    GLint uniforms[2] = {-1, -1};
};

// Returns 0 on failure, after printing the driver's log and deleting the shader, so the caller has
// nothing to clean up.
GLuint compile(Gl& gl, GLenum stage, const char* version, const char* source, const char* what)
{
    GLuint shader = gl.glCreateShader(stage);
    // GL joins the two strings, which puts the version line ahead of the shared source. The null
    // lengths below mean that both are zero-terminated.
    const char* parts[2] = {version, source};
    gl.glShaderSource(shader, 2, parts, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[513] = {};
        gl.glGetShaderInfoLog(shader, 512, nullptr, text);
        std::fprintf(stderr, "%s on GL: the shader: %s\n", what, text);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Builds a program and writes to p only on success, so after a failure p.id is still 0. Both
// shader objects are freed on every path.
bool link(Gl& gl, Program& p, bool es, const char* fragment, const char* u0, const char* u1, const char* what)
{
    // Both versions still know attribute, varying, texture2D and gl_FragColor, so one source
    // serves desktop GL and GL ES.
    const char* version = es ? "#version 100\n" : "#version 110\n";
    GLuint vs = compile(gl, GL_VERTEX_SHADER, version, kVertex, what);
    GLuint fs = vs ? compile(gl, GL_FRAGMENT_SHADER, version, fragment, what) : 0;
    if (!fs) {
        if (vs)
            gl.glDeleteShader(vs);
        return false;
    }
    GLuint id = gl.glCreateProgram();
    gl.glAttachShader(id, vs);
    gl.glAttachShader(id, fs);
    // Attribute locations take effect only at link time, so they are bound before it. draw() feeds
    // positions to 0 and texture coordinates to 1 without asking the program.
    gl.glBindAttribLocation(id, 0, "pos");
    gl.glBindAttribLocation(id, 1, "uv_in");
    gl.glLinkProgram(id);
    // Attached shaders are only marked for deletion here and go away with the program, so the
    // program stays usable.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        gl.glDeleteProgram(id);
        return false;
    }
    // glUniform1i writes to the program in use, so the new one is switched in briefly and the
    // earlier one restored, which keeps SDL's idea of the current program true.
    GLint previous = 0;
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl.glUseProgram(id);
    // The sampler reads texture unit 0, the unit draw() makes active. The value stays with the
    // program, so it is set just once.
    gl.glUniform1i(gl.glGetUniformLocation(id, "pic"), 0);
    gl.glUseProgram(static_cast<GLuint>(previous));
    p.id = id;
    p.uniforms[0] = gl.glGetUniformLocation(id, u0);
    p.uniforms[1] = gl.glGetUniformLocation(id, u1);
    return true;
}

std::string renderer_name(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    // The "?" matches neither accepted name, so ready() turns down a renderer that can't be
    // queried.
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "?";
}

} // namespace

// Everything tied to one renderer: entry points, programs, the colour target and the give-up
// flags. ready() has to succeed before anything here calls GL for a pass, and it resets the lot
// when another renderer comes in.
struct GlState {
    SDL_Renderer* renderer = nullptr;
    bool gl_loaded = false;
    bool es = false;
    Gl gl;
    // The colour processing's, then the sharpening's.
    Program colour, sharp;
    // One flag per pass, so a failure of one leaves the other working. A set flag also keeps the
    // message from being printed again on each picture.
    bool colour_given_up = false, sharp_given_up = false;
    // The settings that uniforms was computed from; -1 marks it as not computed for this renderer.
    int preset = -1, brightness = -1, gamma = -1;
    ColourUniforms uniforms{};
    SDL_Texture* target = nullptr;
    int target_w = 0, target_h = 0;

    // The GL entry points once per renderer; false on a renderer without GL.
    bool ready(SDL_Renderer* r, const char* what, bool& given_up)
    {
        if (r != renderer)
            forget(r);
        if (given_up)
            return false;
        const std::string name = renderer_name(r);
        if (name != "opengl" && name != "opengles2") {
            std::fprintf(stderr, "%s: not on this renderer (%s)\n", what, name.c_str());
            given_up = true;
            return false;
        }
        // Chooses the GLSL version in link() and decides whether the colour pass may need its red
        // and blue swap.
        es = name == "opengles2";
        if (!gl_loaded) {
            SDL_RenderFlush(r);
            gl_loaded = gl.load();
        }
        if (!gl_loaded) {
            std::fprintf(stderr, "%s: not on this renderer (%s)\n", what, name.c_str());
            given_up = true;
        }
        return gl_loaded;
    }

    void forget(SDL_Renderer* r)
    {
        // This must come first: release() deletes through the old renderer and needs gl_loaded as
        // it was for that renderer.
        release();
        renderer = r;
        gl_loaded = false;
        colour_given_up = sharp_given_up = false;
        preset = brightness = gamma = -1;
    }

    // Frees the texture and both programs but keeps the renderer, the entry points and the give-up
    // flags, so the next pass simply builds again what it needs.
    void release()
    {
        if (target)
            SDL_DestroyTexture(target);
        target = nullptr;
        target_w = target_h = 0;
        // Without loaded entry points no program can have been linked, so there is nothing to
        // delete and no function to delete it with.
        if (gl_loaded && renderer) {
            SDL_RenderFlush(renderer);
            if (colour.id)
                gl.glDeleteProgram(colour.id);
            if (sharp.id)
                gl.glDeleteProgram(sharp.id);
        }
        colour = Program{};
        sharp = Program{};
    }

    // One four-vertex strip with `program` over the viewport, sampling
    // `source`, with SDL's GL state put back afterwards so that its own
    // cached state still holds. False when the source is not a plain 2D texture.
    bool draw(SDL_Texture* source, const Program& program, const float pos[8], const float uv[8], int vw, int vh,
              const SDL_Rect* scissor, int scissor_flip_h, void (*set_uniforms)(Gl&, const Program&, const void*),
              const void* data)
    {
        // SDL batches its drawing, so what is queued has to reach GL before the direct calls
        // below, or it would be drawn later and out of order.
        SDL_RenderFlush(renderer);
        float tw = 0, th = 0;
        if (SDL_GL_BindTexture(source, &tw, &th) != 0)
            return false;
        // For a plain 2D texture SDL reports the used part as fractions of at most 1, for a
        // rectangle texture its size in texels, such as 640 by 480. The limit of 1.5 tells the two
        // apart with room for rounding.
        if (tw > 1.5f || th > 1.5f) {
            // A rectangle texture, sampled in texels: not what the shaders read.
            SDL_GL_UnbindTexture(source);
            return false;
        }
        GLint old_program = 0, old_buffer = 0, old_viewport[4] = {}, old_scissor[4] = {};
        GLint was_on[2] = {};
        gl.glGetIntegerv(GL_CURRENT_PROGRAM, &old_program);
        gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &old_buffer);
        gl.glGetIntegerv(GL_VIEWPORT, old_viewport);
        gl.glGetIntegerv(GL_SCISSOR_BOX, old_scissor);
        // These four could clip, blend away or reject the quad, so they are all turned off for the
        // draw and each is restored from its saved value.
        const GLenum caps[4] = {GL_SCISSOR_TEST, GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST};
        GLboolean enabled[4];
        for (int i = 0; i < 4; ++i)
            enabled[i] = gl.glIsEnabled(caps[i]);
        for (GLuint a = 0; a < 2; ++a)
            gl.glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &was_on[a]);

        gl.glViewport(0, 0, vw, vh);
        for (GLenum cap : caps)
            gl.glDisable(cap);
        if (scissor) {
            gl.glEnable(GL_SCISSOR_TEST);
            // GL counts scissor rows from the bottom of the window while the clip counts from the
            // top: in a window 480 high, a clip at y 10 with height 100 starts at 480 - 110 = 370.
            // A flip height of 0 means the rows already run the same way.
            const int y = scissor_flip_h > 0 ? scissor_flip_h - (scissor->y + scissor->h) : scissor->y;
            gl.glScissor(scissor->x, y, scissor->w, scissor->h);
        }
        gl.glUseProgram(program.id);
        set_uniforms(gl, program, data);
        gl.glActiveTexture(GL_TEXTURE0);
        // With no buffer bound, the attribute pointers below are read as addresses in client
        // memory, not as offsets into a buffer.
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        float scaled[8];
        for (int i = 0; i < 8; i += 2) {
            // The picture may fill only part of its GL texture: 320 texels in one 512 wide give tw
            // = 0.625, so a coordinate of 1 becomes 0.625.
            scaled[i] = uv[i] * tw;
            scaled[i + 1] = uv[i + 1] * th;
        }
        gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, pos);
        gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, scaled);
        gl.glEnableVertexAttribArray(0);
        gl.glEnableVertexAttribArray(1);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Only arrays that were off before are turned off again; one that SDL had enabled stays
        // enabled.
        for (GLuint a = 0; a < 2; ++a)
            if (!was_on[a])
                gl.glDisableVertexAttribArray(a);
        gl.glUseProgram(static_cast<GLuint>(old_program));
        gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(old_buffer));
        gl.glViewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
        gl.glScissor(old_scissor[0], old_scissor[1], old_scissor[2], old_scissor[3]);
        // Both directions are needed, since the scissor test may have been turned on above
        // although it was off before.
        for (int i = 0; i < 4; ++i)
            if (enabled[i])
                gl.glEnable(caps[i]);
            else
                gl.glDisable(caps[i]);
        SDL_GL_UnbindTexture(source);
        return true;
    }
};

GlPasses::GlPasses() : gl(std::make_unique<GlState>()) {}

// Defined here, where GlState is complete, as unique_ptr needs for deleting it. GlState has no
// destructor of its own, so the texture and programs are freed through release(), called while the
// renderer still exists.
GlPasses::~GlPasses() = default;

void GlPasses::release() { gl->release(); }

// The flag counts only for the renderer it was set on; for another one the answer is false until a
// pass has been tried there.
bool GlPasses::colour_given_up(SDL_Renderer* renderer) const
{
    return gl->renderer == renderer && gl->colour_given_up;
}

namespace {

// Passed through draw() as an untyped pointer and read back in set_colour_uniforms. It borrows the
// uniforms, which must outlive the draw.
struct ColourData {
    const ColourUniforms* u;
    float fix[2];
};

void set_colour_uniforms(Gl& gl, const Program& p, const void* data)
{
    const auto* d = static_cast<const ColourData*>(data);
    gl.glUniform4fv(p.uniforms[0], 3, d->u->data());
    gl.glUniform2f(p.uniforms[1], d->fix[0], d->fix[1]);
}

void set_sharp_uniforms(Gl& gl, const Program& p, const void* data)
{
    const auto* size = static_cast<const float*>(data);
    // The first value halves the sharpening, the second makes the output opaque. With neighbours
    // from 0.4 to 0.6 the amount is sqrt(0.4 / 0.6) * 0.5, about 0.41; from 0.1 to 0.9 it falls to
    // about 0.17.
    const float opt[4] = {0.5f, 1.0f, 0, 0};
    gl.glUniform4fv(p.uniforms[0], 1, size);
    gl.glUniform4fv(p.uniforms[1], 1, opt);
}

} // namespace

// Each way out ends in a copy to the current render target, processed or plain, so the picture is
// still drawn when GL can't be used. The result is that of SDL_RenderCopy.
int GlPasses::colour_pass(SDL_Renderer* renderer, SDL_Texture* source, int preset, int brightness, int gamma)
{
    // Neutral settings would change nothing, so they skip GL altogether, also on renderers that
    // have none.
    if (preset <= 0 && brightness == 100 && gamma == 100)
        return SDL_RenderCopy(renderer, source, nullptr, nullptr);
    GlState& s = *gl;
    const char* what = "CRT colours, brightness and gamma";
    if (!s.ready(renderer, what, s.colour_given_up))
        return SDL_RenderCopy(renderer, source, nullptr, nullptr);
    if (!s.colour.id && !link(s.gl, s.colour, s.es, kColourFragment, "m", "fix", "CRT colours")) {
        std::fprintf(stderr, "%s: not on this renderer (%s)\n", what, renderer_name(renderer).c_str());
        s.colour_given_up = true;
        return SDL_RenderCopy(renderer, source, nullptr, nullptr);
    }
    if (preset != s.preset || brightness != s.brightness || gamma != s.gamma) {
        s.uniforms = colour_uniforms(preset, brightness, gamma);
        s.preset = preset;
        s.brightness = brightness;
        s.gamma = gamma;
    }
    Uint32 format = 0;
    int w = 0, h = 0;
    SDL_QueryTexture(source, &format, nullptr, &w, &h);
    // The target matches the source texel for texel, so scaling happens only in the final copy. It
    // is kept between calls and made anew when the size changes.
    if (!s.target || s.target_w != w || s.target_h != h) {
        if (s.target)
            SDL_DestroyTexture(s.target);
        s.target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
        s.target_w = s.target ? w : 0;
        s.target_h = s.target ? h : 0;
        if (!s.target)
            return SDL_RenderCopy(renderer, source, nullptr, nullptr);
    }
    // The target takes over the source's scale mode, blend mode, colour and alpha factors, so the
    // final copy behaves as a copy of the source would. The shader doesn't apply these factors, so
    // they count once.
    SDL_ScaleMode scale = SDL_ScaleModeNearest;
    SDL_GetTextureScaleMode(source, &scale);
    SDL_SetTextureScaleMode(s.target, scale);
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(source, &blend);
    SDL_SetTextureBlendMode(s.target, blend);
    Uint8 r = 255, g = 255, b = 255, a = 255;
    SDL_GetTextureColorMod(source, &r, &g, &b);
    SDL_GetTextureAlphaMod(source, &a);
    SDL_SetTextureColorMod(s.target, r, g, b);
    SDL_SetTextureAlphaMod(s.target, a);

    // The caller may itself be drawing into a texture, so its target is remembered and put back
    // before either final copy.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, s.target);
    const bool argb = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    const bool no_alpha = !SDL_ISPIXELFORMAT_ALPHA(format);
    // On GL ES, SDL uploads these formats' bytes as if they were RGBA, so red and blue arrive
    // swapped and the shader swaps them back. Formats without alpha have no meaningful fourth
    // byte, so it is read as 1.
    ColourData data{&s.uniforms, {s.es && argb ? 1.0f : 0.0f, no_alpha ? 1.0f : 0.0f}};
    const float pos[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Texture row 0 goes to the bottom of GL's picture, where SDL keeps the top row of a target
    // texture, so no flip is needed.
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const bool drawn = s.draw(source, s.colour, pos, uv, w, h, nullptr, 0, set_colour_uniforms, &data);
    SDL_SetRenderTarget(renderer, previous);
    if (!drawn) {
        std::fprintf(stderr, "%s: not on this renderer (its textures aren't GL_TEXTURE_2D)\n", what);
        SDL_RenderFlush(renderer);
        s.gl.glDeleteProgram(s.colour.id);
        s.colour = Program{};
        s.colour_given_up = true;
        return SDL_RenderCopy(renderer, source, nullptr, nullptr);
    }
    return SDL_RenderCopy(renderer, s.target, nullptr, nullptr);
}

// Draws the picture into dst, given in output pixels. False means that nothing was drawn and the
// caller has to draw the picture some other way.
bool GlPasses::sharp_draw(SDL_Renderer* renderer, SDL_Texture* picture, int pw, int ph, const SDL_FRect& dst,
                          const SDL_Rect* clip)
{
    GlState& s = *gl;
    const char* what = "Upscaling, Sharp";
    if (!s.ready(renderer, what, s.sharp_given_up))
        return false;
    if (!s.sharp.id && !link(s.gl, s.sharp, s.es, kSharpFragment, "size", "opt", "Upscaling, Sharp")) {
        std::fprintf(stderr, "%s: not on this renderer (%s)\n", what, renderer_name(renderer).c_str());
        s.sharp_given_up = true;
        return false;
    }
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    // These sizes are divisors below. An empty size fails this call only and doesn't give up on
    // the pass.
    if (ow <= 0 || oh <= 0 || pw <= 0 || ph <= 0)
        return false;
    // SDL keeps a target texture's rows top first at the bottom of GL's
    // picture, and the window's top at GL's top.
    const bool to_target = SDL_GetRenderTarget(renderer) != nullptr;
    // Maps output pixels to clip space: at a width of 1920, 0 becomes -1, 960 becomes 0 and 1920
    // becomes 1. The y version is mirrored for the window, where pixel row 0 is the top, at +1.
    auto x = [&](float v) { return 2.0f * v / static_cast<float>(ow) - 1.0f; };
    auto y = [&](float v) {
        const float t = 2.0f * v / static_cast<float>(oh);
        return to_target ? t - 1.0f : 1.0f - t;
    };
    const float pos[8] = {x(dst.x), y(dst.y + dst.h), x(dst.x + dst.w), y(dst.y + dst.h),
                          x(dst.x), y(dst.y),         x(dst.x + dst.w), y(dst.y)};
    // Pairs with the corners in pos: bottom left, bottom right, top left, top right. The bottom
    // corners read v = 1, the picture's last row.
    const float uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    // The nine taps each sample between texels and rely on the hardware's blending; nearest
    // sampling would break the filter's weights. The mode stays set on the picture after the call.
    SDL_SetTextureScaleMode(picture, SDL_ScaleModeLinear);
    const float size[4] = {static_cast<float>(pw), static_cast<float>(ph), 1.0f / pw, 1.0f / ph};
    // The clip needs its rows flipped only for the window, so the height is passed there and 0 for
    // a target texture.
    if (!s.draw(picture, s.sharp, pos, uv, ow, oh, clip, to_target ? 0 : oh, set_sharp_uniforms, size)) {
        std::fprintf(stderr, "%s: not on this renderer (its textures aren't GL_TEXTURE_2D)\n", what);
        s.sharp_given_up = true;
        return false;
    }
    return true;
}
