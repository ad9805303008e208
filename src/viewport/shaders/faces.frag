#version 440

layout(location = 0) in vec3 v_color;
layout(location = 1) in vec3 v_world;

layout(location = 0) out vec4 frag_color;

// Flat shading from screen-space derivatives, lit from both sides.
void main()
{
    vec3 n = normalize(cross(dFdx(v_world), dFdy(v_world)));
    float diffuse = abs(dot(n, normalize(vec3(0.4, 0.8, 0.6))));
    frag_color = vec4(v_color * (0.35 + 0.65 * diffuse), 1.0);
}
