// Icon styles for the car navigation suites: ids naming PNG images of the
// test's folder, and a count of every id the layer asked for.
#pragma once

#include <map>
#include <string>

#include "host/Image.h"
#include "support/vitest/fake_style.h"
#include "support/vitest/process_tmp.h"

namespace carnavitest {

class IconStyles : public vitest::FakeStyleEngine {
public:
    IconStyles() : FakeStyleEngine(vitest::ProcessTempDir()) {}
    // A 4 x 4 image of one grey value as name in the test's folder.
    static void WriteImage(const std::string& name, unsigned char grey = 255) {
        host::Image dot;
        dot.width = dot.height = 4;
        dot.rgba.assign(4 * 4 * 4, grey);
        EXPECT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, dot));
    }
    void Add(int id, const std::string& image) {
        tagMapDisIconStyle& s = m_styles[id];
        s.nId = id;
        s.nKind = 0;
        s.strImage = CVString(image.c_str());
        s.nOne = 1;
    }
    void* GetPointDrawParam(int id) override {
        ++asked[id];
        auto it = m_styles.find(id);
        return it == m_styles.end() ? nullptr : &it->second;
    }
    std::map<int, int> asked;

private:
    std::map<int, tagMapDisIconStyle> m_styles;
};

}  // namespace carnavitest
