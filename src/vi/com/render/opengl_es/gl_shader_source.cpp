#include "vi/com/render/opengl_es/gl_shader_source.h"

#include <atomic>

namespace _tavmo_vi {

namespace {

// Shared stage texts.
const char kPureColorFrag[] = R"(precision lowp float;
uniform vec4 u_color;
void main() {
    gl_FragColor = u_color;
}
)";

const char kPositionTextureVert[] = R"(attribute vec3 a_position;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
void main() {
    v_texCoord = a_texCoord;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char kPositionTextureColorVert[] = R"(attribute vec3 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    v_color = a_color;
    v_texCoord = a_texCoord;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

}  // namespace

const char* const str_PositionPureColor_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
void main() {
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_PositionPureColor_frag = kPureColorFrag;

const char* const str_PositionPureColorShadow_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
void main() {
    vec3 p = a_position;
    p.x = p.x - p.z * 0.37;
    p.z = 0.0;
    gl_Position = u_MVPMatrix * vec4(p, 1.0);
}
)";

const char* const str_PositionColor_vert = R"(attribute vec3 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_PositionColor_frag = R"(precision lowp float;
uniform bool u_bUseColorAlpha;
uniform float u_fColorAlpha;
varying lowp vec4 v_color;
void main() {
    vec4 c = v_color;
    if (u_bUseColorAlpha) {
        c.a = u_fColorAlpha;
    }
    gl_FragColor = c;
}
)";

const char* const str_PositionTexture_vert = kPositionTextureVert;

const char* const str_PositionTexture_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
varying mediump vec2 v_texCoord;
void main() {
    gl_FragColor = texture2D(s_Texture0, v_texCoord);
}
)";

const char* const str_PositionTexturePureColor_vert = kPositionTextureVert;

const char* const str_PositionTexturePureColor_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform vec4 u_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_FragColor = u_color * texture2D(s_Texture0, v_texCoord);
}
)";

const char* const str_Gradient_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
uniform vec2 u_startPoint;
uniform vec2 u_stopPoint;
uniform vec4 u_startColor;
uniform vec4 u_stopColor;
varying lowp vec4 v_color;
void main() {
    vec2 g = u_stopPoint - u_startPoint;
    float p = dot(a_position.xy - u_startPoint, g) / (g.x * g.x + g.y * g.y);
    p = clamp(p, 0.0, 1.0);
    v_color = mix(u_startColor, u_stopColor, p);
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_LightTextureColor_vert = R"(attribute vec3 a_position;
attribute lowp vec3 a_normal;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
uniform vec3 u_eye;
uniform float u_ambient;
uniform float u_diffuse;
varying mediump vec2 v_texCoord;
varying lowp float v_light;
void main() {
    v_light = u_ambient + u_diffuse * dot(a_normal, u_eye);
    v_texCoord = a_texCoord;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_LightTextureColor_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
varying mediump vec2 v_texCoord;
varying lowp float v_light;
void main() {
    vec4 t = texture2D(s_Texture0, v_texCoord);
    gl_FragColor = vec4(t.rgb * v_light, t.a);
}
)";

const char* const str_HouseTextureColor_vert = R"(attribute vec3 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec3 v_color;
varying mediump vec2 v_texCoord;
varying mediump float v_height;
void main() {
    v_color = a_color.rgb;
    v_texCoord = a_texCoord;
    v_height = a_position.z;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_HouseTextureColor_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform float u_fColorAlpha;
varying lowp vec3 v_color;
varying mediump vec2 v_texCoord;
varying mediump float v_height;
void main() {
    vec3 c = v_color;
    if (v_height < 15.0) {
        c = v_color * (v_height * 0.0066 + 0.9);
    }
    gl_FragColor = vec4(c * texture2D(s_Texture0, v_texCoord).rgb, u_fColorAlpha);
}
)";

const char* const str_HousePureColor_vert = R"(attribute vec3 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec3 v_color;
varying mediump float v_height;
void main() {
    v_color = a_color.rgb;
    v_height = a_position.z;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_HousePureColor_frag = R"(precision lowp float;
uniform float u_fColorAlpha;
varying lowp vec3 v_color;
varying mediump float v_height;
void main() {
    vec3 c = v_color;
    if (v_height < 10.0) {
        c = v_color * (v_height * 0.005 + 0.95);
    }
    gl_FragColor = vec4(c, u_fColorAlpha);
}
)";

const char* const str_WaterWave_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
uniform vec2 u_texReapFactor;
uniform float u_texTransFactor;
varying mediump vec2 v_texCoord;
varying mediump float v_phase;
void main() {
    v_texCoord = a_position.xy * u_texReapFactor;
    v_phase = u_texTransFactor;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_WaterWave_frag = R"(precision lowp float;
uniform sampler2D s_NormalTex;
uniform vec4 u_WaterColour;
varying mediump vec2 v_texCoord;
varying mediump float v_phase;
void main() {
    mediump vec2 t = v_texCoord;
    mediump float b = v_phase;
    mediump float dx = (0.25 * b + 0.25 * t.x) * 180.0;
    mediump float dy = (0.25 * b + 0.25 * t.y) * 180.0;
    t.x = t.x + 0.005 * sin(dx);
    t.y = t.y + 0.01 * cos(dy);
    gl_FragColor = mix(texture2D(s_NormalTex, t), u_WaterColour, 0.4);
}
)";

const char* const str_PositionTexture2_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
uniform vec2 u_TexTransform;
varying mediump vec2 v_texCoord;
void main() {
    v_texCoord = a_position.xy * u_TexTransform;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_PositionTexture2_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
varying mediump vec2 v_texCoord;
void main() {
    gl_FragColor = texture2D(s_Texture0, v_texCoord);
}
)";

const char* const str_LightColor_vert = R"(attribute vec3 a_position;
attribute lowp vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform vec3 u_eye;
uniform float u_ambient;
uniform float u_diffuse;
varying lowp float v_light;
void main() {
    v_light = u_ambient + u_diffuse * dot(normalize(a_normal), normalize(u_eye));
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_LightColor_frag = R"(precision lowp float;
uniform vec4 u_color;
varying lowp float v_light;
void main() {
    gl_FragColor = vec4(u_color.rgb * v_light, u_color.a);
}
)";

const char* const str_PositionTextureColor_vert = kPositionTextureColorVert;

const char* const str_PositionTextureColor_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_FragColor = v_color * texture2D(s_Texture0, v_texCoord);
}
)";

const char* str_PositionTextureColorPreMultiply_vert = kPositionTextureColorVert;

const char* const str_PositionTextureColorPreMultiply_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform int u_value;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    vec4 t = texture2D(s_Texture0, v_texCoord);
    if (u_value == 1) {
        gl_FragColor = vec4(v_color.rgb * t.a, t.a) * v_color.a;
    } else {
        gl_FragColor = t * v_color.a;
    }
}
)";

const char* const str_PositionTexturePureColorAlphaTest_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform vec4 u_color;
uniform float u_alphaRef;
varying mediump vec2 v_texCoord;
void main() {
    vec4 t = texture2D(s_Texture0, v_texCoord);
    if (u_color.a * t.a < u_alphaRef) {
        discard;
    }
    gl_FragColor = u_color * t;
}
)";

const char* const str_TextOutLine_vert = R"(attribute vec3 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
attribute vec4 a_BorderColor;
attribute float a_BorderWidth;
uniform mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
varying lowp vec4 v_color;
varying lowp vec4 v_borderColor;
varying mediump float v_borderWidth;
void main() {
    v_texCoord = a_texCoord;
    v_color = a_color;
    v_borderColor = a_BorderColor;
    v_borderWidth = a_BorderWidth;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_TextOutLine_frag = R"(#extension GL_OES_standard_derivatives : enable
#ifdef GL_ES
precision mediump float;
#endif
uniform sampler2D s_Texture0;
varying mediump vec2 v_texCoord;
varying lowp vec4 v_color;
varying lowp vec4 v_borderColor;
varying mediump float v_borderWidth;
void main() {
    float d = texture2D(s_Texture0, v_texCoord).a;
    float w = 0.5 * length(vec2(dFdx(d), dFdy(d))) * 0.7;
    if (v_borderWidth > 0.001) {
        float f = smoothstep(0.5 - w, 0.5 + w, d);
        vec4 c = mix(v_borderColor, v_color, f);
        float a = smoothstep(0.5 - v_borderWidth - w, 0.5 - w, d) * c.a;
        gl_FragColor = vec4(c.rgb, a);
    } else {
        gl_FragColor = vec4(v_color.rgb, smoothstep(0.5 - w, 0.5 + w, d) * v_color.a);
    }
}
)";

const char* const str_PositionTextureColorSegment_vert = R"(attribute vec3 a_position;
attribute vec2 a_texCoord;
attribute float a_accuLength;
uniform mat4 u_MVPMatrix;
varying mediump vec2 v_texCoord;
varying mediump float v_accuLength;
void main() {
    v_texCoord = a_texCoord;
    v_accuLength = a_accuLength;
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_PositionTextureColorSegment_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform vec4 u_color;
uniform mediump float u_accuLengthScale;
varying mediump vec2 v_texCoord;
varying mediump float v_accuLength;
void main() {
    if (v_accuLength <= u_accuLengthScale) {
        gl_FragColor = u_color * texture2D(s_Texture0, v_texCoord);
    } else {
        gl_FragColor = vec4(1.0, 1.0, 1.0, 0.0);
    }
}
)";

const char* const str_VectorLine_vert = R"(attribute vec4 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform float u_line_width;
void main() {
    gl_Position = u_MVPMatrix * vec4(a_position.xyz, 1.0) +
                  u_MVPMatrix * vec4(a_normal.xy * u_line_width, 0.0, 0.0);
}
)";

const char* const str_VectorLine_frag = kPureColorFrag;

const char* const str_VectorLineTexture_vert = R"(attribute vec4 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVPMatrix;
uniform mediump int u_option;
uniform float u_gl_to_pixel;
uniform float u_tex_height;
uniform float u_line_width;
varying mediump vec2 v_texCoord;
void main() {
    float w = a_position.w;
    vec3 n = a_normal;
    float s = 0.5 + n.z * 0.5;
    float t = 0.0;
    vec2 offset = vec2(0.0, 0.0);
    if (u_option == 0 || u_option == 2) {
        t = max(w, 0.0) * u_gl_to_pixel / u_tex_height;
    } else if (u_option == 1) {
        if (w == -1.0) {
            t = 1.0;
            offset = (n.z > 0.0 ? vec2(-n.y, n.x) : vec2(n.y, -n.x)) * u_line_width;
        } else if (w == -2.0) {
            t = 1.0;
            offset = (n.z > 0.0 ? vec2(n.y, -n.x) : vec2(-n.y, n.x)) * u_line_width;
        } else {
            t = 0.5;
        }
    } else if (u_option == 3) {
        t = w <= 0.0 ? 0.0 : 0.5;
    } else if (u_option == 4) {
        t = w > 0.0 ? 1.0 : 0.0;
    }
    v_texCoord = vec2(s, t);
    gl_Position = u_MVPMatrix * vec4(a_position.xyz, 1.0) +
                  u_MVPMatrix * vec4(n.xy * u_line_width + offset, 0.0, 0.0);
}
)";

const char* const str_VectorLineTexture_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform mediump int u_option;
uniform mediump float u_max_repeat_count;
uniform vec4 u_color;
varying mediump vec2 v_texCoord;
void main() {
    if (u_option == 2 && v_texCoord.y > u_max_repeat_count) {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0);
    } else {
        gl_FragColor = u_color * texture2D(s_Texture0, v_texCoord);
    }
}
)";

const char* const str_Shader_HillShade_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform vec4 u_color;
varying mediump vec2 v_texCoord;
void main() {
    vec4 t = texture2D(s_Texture0, v_texCoord);
    if (t.r > 0.99) {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0);
    } else {
        gl_FragColor = u_color * t;
    }
}
)";

const char* const str_CarModel_vert = R"(attribute vec3 a_position;
attribute vec3 a_normal;
uniform mat4 u_MVMatrix;
uniform mat4 u_MVPMatrix;
uniform vec3 u_eye;
varying mediump float v_kd;
varying mediump float v_ks;
varying mediump vec2 v_texCoord;
void main() {
    vec3 p = (u_MVMatrix * vec4(a_position, 1.0)).xyz;
    vec3 e = -p;
    vec3 lightPos = (u_MVMatrix * vec4(u_eye, 1.0)).xyz;
    vec3 l = normalize(lightPos + e);
    vec3 n = normalize((u_MVMatrix * vec4(a_normal, 0.0)).xyz);
    float distanceTerm = 1.0;
    v_kd = clamp(dot(n, l), 0.0, 1.0) * distanceTerm;
    v_ks = pow(clamp(dot(normalize(e), reflect(-l, n)), 0.0, 1.0), 5.0) * distanceTerm;
    v_texCoord = vec2(0.0, 0.0);
    gl_Position = u_MVPMatrix * vec4(a_position, 1.0);
}
)";

const char* const str_CarModel_frag = R"(precision lowp float;
uniform sampler2D s_Texture0;
uniform int u_illum;
uniform vec4 u_color;
uniform vec3 u_ka;
uniform vec3 u_ks;
uniform vec3 u_lightcolor;
uniform float u_lightpower;
varying mediump float v_kd;
varying mediump float v_ks;
varying mediump vec2 v_texCoord;
void main() {
    vec3 light = u_lightcolor * u_lightpower;
    vec3 rgb = u_ka * u_color.rgb + u_color.rgb * light * v_kd + u_ks * light * v_ks;
    gl_FragColor = vec4(rgb, u_color.a);
}
)";

const char* const str_CarModelShadow_vert = R"(attribute vec3 a_position;
uniform mat4 u_MVPMatrix;
void main() {
    vec3 p = a_position;
    p.z = 0.0;
    gl_Position = u_MVPMatrix * vec4(p, 1.0);
}
)";

const char* const str_CarModelShadow_frag = R"(precision lowp float;
uniform vec4 u_color;
void main() {
    gl_FragColor = vec4(u_color.rgb, u_color.a);
}
)";

const char* const str_ETC1ASPositionTextureColor_frag = R"(precision mediump float;
uniform sampler2D s_Texture0;
uniform sampler2D s_Texture1;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    vec4 t = vec4(texture2D(s_Texture0, v_texCoord).rgb, texture2D(s_Texture1, v_texCoord).r);
    t.rgb = t.rgb * t.a;
    gl_FragColor = v_color * t;
}
)";

const char* const str_PositionTextureColor_frag_gl40 = R"(#version 450
layout(binding = 0) uniform sampler2D s_Texture0;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_texCoord;
layout(location = 0) out vec4 fragColor;
void main() {
    fragColor = v_color * texture(s_Texture0, v_texCoord);
}
)";

namespace {

struct ShaderEntry {
    const char* const* vertex;
    const char* const* fragment;
    const char* key;
};

// Indexed by shader type; stage texts through their exported names (the
// pre-multiplied vertex text is set at start-up).
const ShaderEntry kCatalogue[kShaderTypeCount] = {
    {&str_PositionPureColor_vert, &str_PositionPureColor_frag, "PositionPure"},
    {&str_PositionPureColorShadow_vert, &str_PositionPureColor_frag, "PositionPureColor"},
    {&str_PositionColor_vert, &str_PositionColor_frag, "PositionColor"},
    {&str_PositionTexture_vert, &str_PositionTexture_frag, "PositionTex"},
    {&str_PositionTexturePureColor_vert, &str_PositionTexturePureColor_frag, "PositionTexPureCol"},
    {&str_Gradient_vert, &str_PositionColor_frag, "GradientV"},
    {&str_LightTextureColor_vert, &str_LightTextureColor_frag, "LightTexCol"},
    {&str_HouseTextureColor_vert, &str_HouseTextureColor_frag, "HouseTexCol"},
    {&str_HousePureColor_vert, &str_HousePureColor_frag, "HousePurCol"},
    {&str_WaterWave_vert, &str_WaterWave_frag, "WaterW"},
    {&str_PositionTexture2_vert, &str_PositionTexture2_frag, "PositionTex2"},
    {&str_LightColor_vert, &str_LightColor_frag, "LightCol"},
    {&str_PositionTextureColor_vert, &str_PositionTextureColor_frag, "PostionTexCol"},
    {&str_PositionTextureColorPreMultiply_vert, &str_PositionTextureColorPreMultiply_frag, "PosTexColPre"},
    {&str_PositionTexturePureColor_vert, &str_PositionTexturePureColorAlphaTest_frag, "PositionTexPureColAlpha"},
    {&str_TextOutLine_vert, &str_TextOutLine_frag, "TexOut"},
    {&str_PositionTextureColorSegment_vert, &str_PositionTextureColorSegment_frag, "PositionTexPureColSegment"},
    {&str_VectorLine_vert, &str_VectorLine_frag, "VectorLine"},
    {&str_VectorLineTexture_vert, &str_VectorLineTexture_frag, "VectorLineTexture"},
    {&str_PositionTexturePureColor_vert, &str_Shader_HillShade_frag, "HillShade"},
    {&str_CarModel_vert, &str_CarModel_frag, "CarModel"},
    {&str_CarModelShadow_vert, &str_CarModelShadow_frag, "CarModelShadow"},
    {&str_PositionTextureColor_vert, &str_ETC1ASPositionTextureColor_frag, "ETC1"},
};

std::atomic<const char*> g_overrides[kShaderTypeCount][3] = {};

}  // namespace

const char* GetShaderValue(int type, int kind) {
    if (type < 0 || type >= kShaderTypeCount || kind < 0 || kind > 2) return "";
    if (const char* text = g_overrides[type][kind].load(std::memory_order_acquire)) return text;
    const ShaderEntry& entry = kCatalogue[type];
    switch (kind) {
        case 0:
            return *entry.fragment;
        case 1:
            return *entry.vertex;
        default:
            return entry.key;
    }
}

void SetShaderValueOverrideForTesting(int type, int kind, const char* text) {
    if (type < 0 || type >= kShaderTypeCount || kind < 0 || kind > 2) return;
    g_overrides[type][kind].store(text, std::memory_order_release);
}

}  // namespace _tavmo_vi
