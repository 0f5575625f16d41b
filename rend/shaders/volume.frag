#version 450
// Volumes only touch the stencil; their depth is the scene's D / (1 + D).

layout(location = 0) noperspective in float z;
layout(location = 0) out vec4 out_colour;

void main()
{
    out_colour = vec4(0.0);
    gl_FragDepth = z / (1.0 + z);
}
