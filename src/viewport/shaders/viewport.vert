#version 440

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 color;

layout(location = 0) out vec3 v_color;
layout(location = 1) out vec3 v_world;

layout(std140, binding = 0) uniform Uniforms {
    mat4 transform;
};

out gl_PerVertex { vec4 gl_Position; };

void main()
{
    v_color = color;
    v_world = position;
    gl_Position = transform * vec4(position, 1.0);
}
