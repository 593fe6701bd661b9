// A style engine for layer tests: serves the PNG and GIF files of one
// directory by name, counts its loads and can hold LoadImage at a gate.
//
// Threads: any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/style/StyleInterface.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/image_decoder.h"
#include "support/vitest/text.h"

namespace vitest {

class FakeStyleEngine : public IVStyleInterface {
public:
    explicit FakeStyleEngine(std::string dir) : m_dir(std::move(dir)) {}
    // Owners delete it through this class or a derived one.
    virtual ~FakeStyleEngine() = default;

    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }

    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        ++imageLoads;
        {
            std::unique_lock<std::mutex> l(m_lock);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(l, [this] { return !m_gateClosed; });
            --m_waiting;
        }
        if (!image) image = std::make_shared<_tavmo_vi::VImage>();
        return _tavmo_vi::ImageDecoderImpl::DecodeFile(Path(name).c_str(), image.get(), nullptr) ? 1 : 0;
    }

    int LoadGIFImage(tagMapDisGifStyle* style, EMAPSCENE) override {
        ++gifLoads;
        const std::string name = Utf8(style->strImage);
        std::lock_guard<std::mutex> l(m_lock);
        if (m_gifs.count(name)) return 1;
        std::ifstream in(Path(style->strImage), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_vi::GIF_Loader* gif = _tavmo_vi::CreateGifLoader(bytes.data(), static_cast<unsigned>(bytes.size()));
        if (!gif) return 0;
        m_gifs[name] = std::shared_ptr<_tavmo_vi::GIF_Loader>(gif, _tavmo_vi::DestroyGifLoader);
        return 1;
    }

    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString& name, EMAPSCENE) override {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = m_gifs.find(Utf8(name));
        return it == m_gifs.end() ? nullptr : it->second;
    }

    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }

    // While closed, LoadImage waits; WaitForLoaders blocks until n wait there.
    void CloseGate() {
        std::lock_guard<std::mutex> l(m_lock);
        m_gateClosed = true;
    }
    void OpenGate() {
        std::lock_guard<std::mutex> l(m_lock);
        m_gateClosed = false;
        m_changed.notify_all();
    }
    void WaitForLoaders(int n) {
        std::unique_lock<std::mutex> l(m_lock);
        m_changed.wait(l, [&] { return m_waiting >= n; });
    }

    std::atomic<int> imageLoads{0};
    std::atomic<int> gifLoads{0};

private:
    std::string Path(const CVString& name) const { return m_dir + "/" + Utf8(name); }

    std::string m_dir;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_gateClosed = false;
    int m_waiting = 0;
    std::map<std::string, std::shared_ptr<_tavmo_vi::GIF_Loader>> m_gifs;
};

}  // namespace vitest
