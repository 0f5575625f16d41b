#version 450
// Supersampling's box filter: the mean of the k x k target pixels under this one.

layout(set = 2, binding = 0) uniform sampler2D source;

layout(std140, set = 3, binding = 0) uniform RUni {
    int k;
};

layout(location = 0) out vec4 out_colour;

void main()
{
    ivec2 at = ivec2(gl_FragCoord.xy) * k;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < k; y++)
        for (int x = 0; x < k; x++)
            sum += texelFetch(source, at + ivec2(x, y), 0);
    out_colour = sum / float(k * k);
}
