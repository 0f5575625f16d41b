#version 450
// The scene's vertices: picture pixels to clip space with w = 1/z, so the
// rasteriser interpolates with perspective from the chip's 1/w; and the
// geometry unit's per-vertex lighting when the scene leaves it to the GPU.

layout(location = 0) in vec3 in_pos;    // x, y in picture pixels, z = 1/w
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_col;    // base colour
layout(location = 3) in vec4 in_spc;    // offset colour
layout(location = 4) in vec3 in_lpos;   // eye-space position
layout(location = 5) in vec3 in_lnrm;   // eye-space normal
layout(location = 6) in uint in_lmodel; // light set, 0xFFFFFFFF none, bit 31 keeps the offset colour apart
layout(location = 7) in float in_gloss; // specular exponent

// 84 float4 per light set: header, two ambients, a spare, then five per light.
layout(std430, set = 0, binding = 0) readonly buffer LightSets {
    vec4 ls[];
};

layout(std140, set = 1, binding = 0) uniform VUni {
    vec4 u;   // 2 / width, 2 / height, unused, soft highlights
};

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 col;
layout(location = 2) out vec4 spc;
layout(location = 3) flat out vec4 colf;
layout(location = 4) flat out vec4 spcf;
layout(location = 5) noperspective out float z;
layout(location = 6) noperspective out vec2 uvz;

// Like the CPU's clamp: NaN becomes 0.
float unit(float x)
{
    return x > 0.0 ? min(x, 1.0) : 0.0;
}

// Very bright colours roll towards white instead of clipping.
float soft01(float x)
{
    if (x > 0.8)
        return 0.8 + 0.2 * (1.0 - exp(-(x - 0.8) / 0.2));
    return x > 0.0 ? x : 0.0;
}

// Written out, and kept from being fused, so the sums round as the CPU's do.
float dot3(vec3 a, vec3 b)
{
    precise float d = a.x * b.x + a.y * b.y + a.z * b.z;
    return d;
}

float length3(vec3 v)
{
    return sqrt(dot3(v, v));
}

// g to the power e as C's pow would give it, limited to 0..1 (NaN as 0).
float spec_power(float g, float e)
{
    if (e == 0.0 || g == 1.0)
        return 1.0;
    if (g == 0.0)
        return e < 0.0 ? 1.0 : 0.0;
    return unit(pow(g, e));
}

void light(uint set, inout vec4 base, inout vec4 offs, vec3 pos, vec3 n, float power)
{
    int b = int(set) * 84;
    vec4 mb = base, mo = offs;   // the materials
    bool soft = u.w != 0.0;
    float shine = soft ? 0.5 : 1.0;
    float len = length3(pos);
    vec3 V = len > 0.0 ? pos / len : pos;
    precise vec3 R = V - 2.0 * dot3(V, n) * n;
    vec3 diffuse = vec3(0.0), specular = vec3(0.0);
    float dalpha = 0.0, salpha = 0.0;
    int count = min(int(ls[b].x), 16);
    for (int i = 0; i < count; i++) {
        vec4 c = ls[b + 4 + 5 * i];
        vec4 nd = ls[b + 5 + 5 * i];
        vec4 lp = ls[b + 6 + 5 * i];
        vec4 dr = ls[b + 7 + 5 * i];
        vec4 at = ls[b + 8 + 5 * i];
        int fl = int(dr.w), rt = int(c.w);
        vec3 lc = c.rgb;
        vec3 L;
        if ((fl & 1) != 0) {
            L = nd.xyz;
        } else {
            vec3 t = lp.xyz - pos;
            float e = length3(t);
            L = e > 0.0 ? t / e : t;
            // A factor of 0 or below (or NaN) switches the light off, 1 or more leaves it.
            if (!(at.x == 1.0 && at.y == 0.0))
                lc *= unit((fl & 8) != 0 ? at.x + at.y * e : at.x + at.y / e);
            if (!(at.z == 1.0 && at.w == 0.0))
                lc *= unit(at.z + at.w * (1.0 - max(0.0, dot3(dr.xyz, L))));
        }
        float sgn = (rt & 8) != 0 ? -2.0 : 2.0;
        if ((fl & 2) != 0) {
            int mode = int(nd.w);
            float f = sgn;
            float nl = dot3(n, L);
            if (mode == 0)
                f *= max(0.0, nl);
            else if (mode == 1)
                f *= abs(nl);
            if ((rt & 4) != 0)
                dalpha += lc.r * f;
            else if ((rt & 2) == 0)
                diffuse += lc * f * mb.rgb;
            else
                specular += lc * f * mb.rgb;
        }
        if ((fl & 4) != 0) {
            int mode = int(lp.w);
            float f = sgn;
            if (mode == 0)
                f *= spec_power(max(0.0, dot3(R, L)), power);
            else if (mode == 1)
                f *= spec_power(abs(dot3(R, L)), power);
            if ((rt & 4) != 0)
                salpha += lc.r * f;
            else if ((rt & 1) == 0)
                diffuse += lc * f * mo.rgb;
            else
                specular += lc * f * shine * mo.rgb;
        }
    }
    vec3 ab = ls[b + 1].rgb, ao = ls[b + 2].rgb;
    diffuse += ls[b].z != 0.0 ? ab * mb.rgb : ab;
    specular += ls[b].w != 0.0 ? ao * mo.rgb : ao;
    base = vec4(diffuse, mb.a + dalpha);
    offs = vec4(specular, mo.a + salpha);
    if (ls[b].y != 0.0) {
        offs.rgb += max(base.rgb - 1.0, vec3(0.0)) * shine;
        offs.a += max(base.a - 1.0, 0.0);
    }
    if (soft)
        base.rgb = vec3(soft01(base.r), soft01(base.g), soft01(base.b));
    else
        base.rgb = vec3(unit(base.r), unit(base.g), unit(base.b));
    base.a = unit(base.a);
    offs = vec4(unit(offs.r), unit(offs.g), unit(offs.b), unit(offs.a));
}

void main()
{
    float w = 1.0 / in_pos.z;
    gl_Position = vec4((in_pos.x * u.x - 1.0) * w, (1.0 - in_pos.y * u.y) * w, 0.5 * w, w);
    vec4 c = in_col, s = in_spc;
    if (in_lmodel != 0xFFFFFFFFu) {
        light(in_lmodel & 0x7FFFFFFFu, c, s, in_lpos, in_lnrm, in_gloss);
        if ((in_lmodel & 0x80000000u) == 0u)
            c += s;
    }
    col = c;
    colf = c;
    spc = s;
    spcf = s;
    z = in_pos.z;
    uv = in_uv;
    uvz = in_uv * in_pos.z;
}
