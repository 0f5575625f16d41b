#version 450
// One triangle over the whole target: vertices (0, 0), (2, 0), (0, 2) in q.

void main()
{
    int i = gl_VertexIndex;
    vec2 q = vec2(float((i << 1) & 2), float(i & 2));
    gl_Position = vec4(2.0 * q.x - 1.0, 2.0 * q.y - 1.0, 0.0, 1.0);
}
