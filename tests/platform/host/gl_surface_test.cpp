#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/GlSurface.h"
#include "host/Image.h"

namespace {

const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); }
)";

const char* kFragment = R"(#version 300 es
precision mediump float;
uniform vec4 colour;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

GLuint Compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return shader;
}

// A red (or other) triangle with its corners at clip (-0.5,-0.5), (0.5,-0.5),
// (0,0.5): on a 256x256 surface 64..192 wide at the bottom.
class Triangle {
public:
    Triangle() {
        vs_ = Compile(GL_VERTEX_SHADER, kVertex);
        fs_ = Compile(GL_FRAGMENT_SHADER, kFragment);
        program_ = glCreateProgram();
        glAttachShader(program_, vs_);
        glAttachShader(program_, fs_);
        glLinkProgram(program_);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked);
        const float vertices[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    ~Triangle() {
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
        glDeleteShader(vs_);
        glDeleteShader(fs_);
    }
    void Draw(float r, float g, float b) {
        glUseProgram(program_);
        glUniform4f(glGetUniformLocation(program_, "colour"), r, g, b, 1.0f);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

private:
    GLuint vs_ = 0, fs_ = 0, program_ = 0, vao_ = 0, vbo_ = 0;
};

// Clears to (51, 102, 153, 255) and draws the triangle.
void DrawScene(float r, float g, float b) {
    Triangle triangle;
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    triangle.Draw(r, g, b);
}

constexpr uint32_t kClear = 0x336699ff;
constexpr uint32_t kRed = 0xff0000ff;

struct Probe {
    int x, y;  // y = 0 is the top row
    uint32_t expected;
};

// Inside the triangle (centre, near the base) and outside it (corners,
// beside the apex, below the base).
const Probe kProbes[] = {
    {128, 128, kRed}, {128, 180, kRed},   {80, 186, kRed},  {176, 186, kRed},  {0, 0, kClear},     {255, 0, kClear},
    {0, 255, kClear}, {255, 255, kClear}, {90, 80, kClear}, {166, 80, kClear}, {128, 200, kClear}, {128, 50, kClear},
};

std::string TempPath(const char* name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid()) + ".png";
}

// Decodes a PNG with libpng's own reader, independent of host::ReadPng.
bool DecodePng(const std::string& path, int& width, int& height, std::vector<png_byte>& rgba) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    bool rgba8 = png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
    png_bytepp rows = png_get_rows(png, info);
    rgba.clear();
    for (int y = 0; rgba8 && y < height; ++y) rgba.insert(rgba.end(), rows[y], rows[y] + width * 4);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return rgba8;
}

}  // namespace

TEST(GlSurface, ContextIsEs3WithDepthAndStencil) {
    host::GlSurface surface;
    std::string error;
    ASSERT_TRUE(surface.Create(64, 32, &error)) << error;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version).rfind("OpenGL ES 3", 0), 0u) << version;
    GLint depth = 0, stencil = 0, viewport[4] = {};
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 32);
    EXPECT_EQ(surface.Width(), 64);
    EXPECT_EQ(surface.Height(), 32);
}

TEST(GlSurface, TriangleOverClearColourAtProbePointsAndInPng) {
    host::GlSurface surface;
    std::string error;
    ASSERT_TRUE(surface.Create(256, 256, &error)) << error;
    DrawScene(1.0f, 0.0f, 0.0f);

    host::Image frame;
    ASSERT_TRUE(surface.ReadFrame(frame));
    ASSERT_EQ(frame.width, 256);
    ASSERT_EQ(frame.height, 256);
    for (const Probe& p : kProbes)
        EXPECT_TRUE(host::PixelNear(frame.At(p.x, p.y), p.expected, 1))
            << "at " << p.x << "," << p.y << ": " << std::hex << frame.At(p.x, p.y);

    const std::string path = TempPath("glsurface");
    ASSERT_TRUE(surface.WriteFramePng(path, &error)) << error;
    int width = 0, height = 0;
    std::vector<png_byte> decoded;
    ASSERT_TRUE(DecodePng(path, width, height, decoded));
    unlink(path.c_str());
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 256);
    EXPECT_TRUE(decoded == frame.rgba) << "the PNG holds other pixels than the frame";
}

TEST(GlSurface, StencilAndDepthBuffersMaskDrawing) {
    host::GlSurface surface;
    ASSERT_TRUE(surface.Create(256, 256));
    Triangle triangle;
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Stencil 1 on the left half only.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 128, 256);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 1, 0xff);
    triangle.Draw(1.0f, 0.0f, 0.0f);
    glDisable(GL_STENCIL_TEST);

    host::Image frame;
    ASSERT_TRUE(surface.ReadFrame(frame));
    EXPECT_TRUE(host::PixelNear(frame.At(80, 186), kRed, 1));
    EXPECT_TRUE(host::PixelNear(frame.At(176, 186), kClear, 1));

    // A depth buffer of 0 hides the triangle (at depth 0.5) with GL_LESS.
    glClearDepthf(0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    triangle.Draw(1.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    ASSERT_TRUE(surface.ReadFrame(frame));
    EXPECT_TRUE(host::PixelNear(frame.At(128, 128), kClear, 1));
}

TEST(GlSurface, SurfacesOnTwoThreadsDrawIndependently) {
    uint32_t seen[2] = {};
    auto draw = [&seen](int i, float r, float g) {
        host::GlSurface surface;
        std::string error;
        ASSERT_TRUE(surface.Create(256, 256, &error)) << error;
        DrawScene(r, g, 0.0f);
        host::Image frame;
        ASSERT_TRUE(surface.ReadFrame(frame));
        seen[i] = frame.At(128, 128);
    };
    std::thread a(draw, 0, 1.0f, 0.0f);
    std::thread b(draw, 1, 0.0f, 1.0f);
    a.join();
    b.join();
    EXPECT_TRUE(host::PixelNear(seen[0], kRed, 1)) << std::hex << seen[0];
    EXPECT_TRUE(host::PixelNear(seen[1], 0x00ff00ff, 1)) << std::hex << seen[1];
}

TEST(GlSurface, RefusesBadSizesAndReadingOffThread) {
    host::GlSurface surface;
    std::string error;
    EXPECT_FALSE(surface.Create(0, 10, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(surface.IsCreated());
    ASSERT_TRUE(surface.Create(8, 8, &error)) << error;
    EXPECT_FALSE(surface.Create(8, 8, &error)) << "second Create on a live surface";
    bool readElsewhere = true;
    std::thread([&] {
        host::Image frame;
        readElsewhere = surface.ReadFrame(frame);
    }).join();
    EXPECT_FALSE(readElsewhere);
    surface.Destroy();
    EXPECT_FALSE(surface.IsCreated());
    host::Image frame;
    EXPECT_FALSE(surface.ReadFrame(frame));
}

TEST(Png, RoundTripKeepsPixelsAndBadInputFails) {
    host::Image image;
    image.width = 3;
    image.height = 2;
    image.rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0};
    const std::string path = TempPath("roundtrip");
    std::string error;
    ASSERT_TRUE(host::WritePng(path, image, &error)) << error;
    host::Image back;
    ASSERT_TRUE(host::ReadPng(path, back, &error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgba, image.rgba);
    EXPECT_EQ(back.At(2, 1), 0x15161700u);
    EXPECT_EQ(back.At(3, 0), 0u);

    FILE* f = fopen(path.c_str(), "wb");
    fputs("not a png", f);
    fclose(f);
    EXPECT_FALSE(host::ReadPng(path, back, &error));
    EXPECT_FALSE(error.empty());
    unlink(path.c_str());

    image.rgba.pop_back();
    EXPECT_FALSE(host::WritePng(path, image, &error));
    EXPECT_FALSE(host::WritePng("/nonexistent-dir/x.png", host::Image{}, &error));
}
