#version 450
// The shadow pass: its blend keeps only the destination times the constant.

layout(location = 0) out vec4 out_colour;

void main()
{
    out_colour = vec4(0.0);
}
