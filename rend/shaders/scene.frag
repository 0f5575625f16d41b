#version 450
// The chip's pixel pipeline: texturing with its own filtering and addressing,
// colour combining, offset colour, colour clamping, fog, clipping outside a
// rectangle and the punch-through alpha test. Blending is the pipeline's.

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 col;
layout(location = 2) in vec4 spc;
layout(location = 3) flat in vec4 colf;
layout(location = 4) flat in vec4 spcf;
layout(location = 5) noperspective in float z;
layout(location = 6) noperspective in vec2 uvz;

// Texels as the cache decoded them, red in the low byte.
layout(set = 2, binding = 0) uniform usampler2D tex;

layout(std140, set = 3, binding = 0) uniform Poly {
    uint flags;   // 0 textured, 1 offset, 2 Gouraud, 3 use alpha, 4 ignore texture alpha, 5 filtered,
                  // 6/7 clamp u/v, 8/9 flip u/v, 10 colour clamp, 11 clip outside the rectangle
    int shad_instr;
    int fog_ctrl;
    int src_instr;
    int dst_instr;
    int levels;
    int pass;     // 0 opaque, 1 punch-through, 2 translucent
    float lod_bias;
    float tw;
    float th;
    int cx0;
    int cy0;
    int cx1;
    int cy1;
};

layout(std140, set = 3, binding = 1) uniform FUni {
    vec4 tab[64];   // the fog table's 128 words as pairs of floats
    vec4 ram;       // table fog colour
    vec4 vert;      // vertex fog colour
    vec4 clamp_min;
    vec4 clamp_max;
    float density;
    float pt_ref;
    uint clamp_on;
    uint pad;
};

layout(location = 0) out vec4 out_colour;

float unit(float x)
{
    return x > 0.0 ? min(x, 1.0) : 0.0;
}

float fog_entry(int i)
{
    return tab[i >> 2][i & 3];
}

// 128 table words cover density x z from 1 to 256: eight powers of two of
// sixteen steps, interpolated between a word's two bytes.
float fog(float zz)
{
    float v = density * zz;
    v = v >= 1.0 ? min(v, 255.9998931884765625) : 1.0;
    int e;
    float m = frexp(v, e);
    precise float mm = 32.0 * m - 16.0;
    int whole = int(mm);
    int i = clamp(whole + 16 * (e - 1), 0, 127);
    precise float r = mm - float(whole);
    precise float f = (1.0 - r) * fog_entry(2 * i) + r * fog_entry(2 * i + 1);
    return f;
}

// log2 from the float's fields with a quadratic fit of the mantissa's log.
float log2a(float x)
{
    uint bits = floatBitsToUint(x);
    int e = int((bits >> 23) & 0xFFu) - 127;
    precise float f = uintBitsToFloat((bits & 0x7FFFFFu) | 0x3F800000u) - 1.0;
    precise float l = float(e) + (1.34 - 0.34 * f) * f;
    return l;
}

// Texel addressing of a floored coordinate; the remainder is worked out in
// floats, which is exact for every finite value.
int address(float f, int n, bool clamped, bool flipped)
{
    if (clamped)
        return int(clamp(f, 0.0, float(n - 1)));
    float m = float(flipped ? 2 * n : n);
    int q = int(f - m * floor(f / m));
    if (flipped && q >= n)
        q = 2 * n - 1 - q;
    return q;
}

float finite_or_zero(float v)
{
    return (isnan(v) || isinf(v)) ? 0.0 : v;
}

vec4 sample_level(int level, vec2 at)
{
    ivec2 size = textureSize(tex, level);
    bool cu = (flags & 0x40u) != 0u, cv = (flags & 0x80u) != 0u;
    bool fu = (flags & 0x100u) != 0u, fv = (flags & 0x200u) != 0u;
    precise float U = finite_or_zero(at.x * float(size.x));
    precise float V = finite_or_zero(at.y * float(size.y));
    if ((flags & 0x20u) == 0u) {
        ivec2 p = ivec2(address(floor(U), size.x, cu, fu), address(floor(V), size.y, cv, fv));
        return vec4(texelFetch(tex, p, level)) / 255.0;
    }
    precise float s = U - 0.5, t = V - 0.5;
    float x0 = floor(s), y0 = floor(t);
    precise float sx = (s - x0) * 256.0, sy = (t - y0) * 256.0;
    uint fx = uint(sx), fy = uint(sy);
    int xa = address(x0, size.x, cu, fu), xb = address(x0 + 1.0, size.x, cu, fu);
    int ya = address(y0, size.y, cv, fv), yb = address(y0 + 1.0, size.y, cv, fv);
    uvec4 t00 = texelFetch(tex, ivec2(xa, ya), level), t10 = texelFetch(tex, ivec2(xb, ya), level);
    uvec4 t01 = texelFetch(tex, ivec2(xa, yb), level), t11 = texelFetch(tex, ivec2(xb, yb), level);
    uvec4 top = (t00 * (256u - fx) + t10 * fx) >> 8;
    uvec4 bottom = (t01 * (256u - fx) + t11 * fx) >> 8;
    return vec4((top * (256u - fy) + bottom * fy) >> 8) / 255.0;
}

void main()
{
    // The footprint of a pixel in level-0 texels, from the derivatives of
    // the linear u z, v z and z (taken before anything is discarded).
    vec2 gx = dFdx(uvz), gy = dFdy(uvz);
    float zx = dFdx(z), zy = dFdy(z);
    float q = 1.0 / z;
    vec2 size0 = vec2(tw, th);
    precise vec2 duvx = (gx - uv * zx) * q * size0;
    precise vec2 duvy = (gy - uv * zy) * q * size0;

    ivec2 at = ivec2(gl_FragCoord.xy);
    if ((flags & 0x800u) != 0u && at.x >= cx0 && at.x < cx1 && at.y >= cy0 && at.y < cy1)
        discard;

    bool gouraud = (flags & 4u) != 0u;
    vec4 c = gouraud ? col : colf;
    vec4 o = gouraud ? spc : spcf;
    if ((flags & 8u) == 0u)
        c.a = 1.0;
    if (fog_ctrl == 3) {
        c.rgb = ram.rgb;
        c.a = fog(z);
    }
    if ((flags & 1u) != 0u) {
        int level = 0;
        if (levels > 1) {
            precise float r2 = max(duvx.x * duvx.x + duvx.y * duvx.y, duvy.x * duvy.x + duvy.y * duvy.y);
            if (r2 > 0.0) {
                precise float lod = 0.5 * log2a(r2) + lod_bias;
                if (lod > 0.5)
                    level = min(levels - 1, int(lod + 0.5));
            }
        }
        // The placeholder bound for a texture the GPU could not take has one level.
        level = min(level, textureQueryLevels(tex) - 1);
        vec4 tc = sample_level(level, uv);
        if ((flags & 0x10u) != 0u)
            tc.a = 1.0;
        if (shad_instr == 0) {
            c = tc;
        } else if (shad_instr == 1) {
            c = vec4(tc.rgb * c.rgb, tc.a);
        } else if (shad_instr == 2) {
            c.rgb = c.rgb + (tc.rgb - c.rgb) * tc.a;
        } else {
            c = tc * c;
        }
        if ((flags & 2u) != 0u)
            c.rgb += o.rgb;
    }
    if ((flags & 0x400u) != 0u && clamp_on != 0u)
        c = min(clamp_max, max(clamp_min, c));
    if (fog_ctrl == 0)
        c.rgb += (ram.rgb - c.rgb) * fog(z);
    else if (fog_ctrl == 1 && (flags & 2u) != 0u)
        c.rgb += (vert.rgb - c.rgb) * o.a;
    if (pass == 1) {
        // Compared as whole steps of 1/255, as the reference is one.
        float a = floor(unit(c.a) * 255.0 + 0.5);
        if (a < floor(pt_ref * 255.0 + 0.5))
            discard;
        c.a = 1.0;
    }
    out_colour = vec4(unit(c.r), unit(c.g), unit(c.b), unit(c.a));
    gl_FragDepth = z / (1.0 + z);
}
