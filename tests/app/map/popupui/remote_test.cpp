// Remote popup images: which URLs may be fetched, one request per URL in
// flight, back-off after failures, the finished image stored in the
// painting layer, the URL limit, and a destroyed layer forgotten.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/popupui/ControlUI.h"
#include "app/map/popupui/PopHttpDownloadFinishNotify.h"
#include "popup_support.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;
using _tavmo_vi::VSK_POPUP_IMAGE_HOSTS;
using popup_test::PopupLayer;

namespace {

class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        notify = CPopHttpDownloadFinishNotify::GetInstance();
        notify->Reset();
        notify->SetRequester([this](const CVString& url) { asked.push_back(popup_test::Str(url)); });
        notify->SetClock([this] { return now; });
        ASSERT_TRUE(CVStartupDefaults::SetKey(VSK_POPUP_IMAGE_HOSTS, "localhost, Example.org"));
    }
    void TearDown() override {
        notify->Reset();
        notify->SetRequester(nullptr);
        notify->SetClock(nullptr);
        CVStartupDefaults::ResetKey(VSK_POPUP_IMAGE_HOSTS);
    }
    static std::shared_ptr<IHttpDownloadData> Image() {
        auto data = std::make_shared<CHttpDownloadImageData>();
        data->m_image = std::make_shared<_tavmo_vi::VImage>();
        data->m_image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4);
        data->m_image->AllocPixels();
        return data;
    }

    CPopHttpDownloadFinishNotify* notify = nullptr;
    std::vector<std::string> asked;
    long long now = 0;
};

struct UrlCase {
    const char* url;
    bool allowed;
};

TEST_F(Remote, OnlyHttpsToAllowedHostsOrHttpToLoopback) {
    const UrlCase cases[] = {
        {"https://localhost:8443/a.png", true},
        {"https://example.org/a.png?x=1", true},
        {"HTTPS://EXAMPLE.ORG/a.png", true},
        {"http://localhost:8080/a.png", true},
        {"http://example.org/a.png", false},  // plain http off loopback
        {"https://other.org/a.png", false},
        {"https://example.org.evil.net/a.png", false},
        {"https://user@example.org/a.png", false},
        {"https://[::1]:9/a.png", false},  // loopback, but not in the list
        {"ftp://example.org/a.png", false},
        {"https:///a.png", false},
        {"a.png", false},
    };
    for (const UrlCase& c : cases)
        EXPECT_EQ(CPopHttpDownloadFinishNotify::IsAllowedUrl(CVString(c.url)), c.allowed) << c.url;
    // Loopback is the address, not a name that starts like one.
    ASSERT_TRUE(CVStartupDefaults::SetKey(VSK_POPUP_IMAGE_HOSTS, "127.example.org, 127.0.0.2"));
    const UrlCase listed[] = {
        {"http://127.example.org/a.png", false},
        {"https://127.example.org/a.png", true},
        {"http://127.0.0.2:8080/a.png", true},
    };
    for (const UrlCase& c : listed)
        EXPECT_EQ(CPopHttpDownloadFinishNotify::IsAllowedUrl(CVString(c.url)), c.allowed) << c.url;
    CVStartupDefaults::ResetKey(VSK_POPUP_IMAGE_HOSTS);  // empty: nothing
    EXPECT_FALSE(CPopHttpDownloadFinishNotify::IsAllowedUrl(CVString("https://localhost/a.png")));
}

TEST_F(Remote, ImageAbsentUntilDownloadedThenPresentWithOneRequest) {
    PopupLayer layer;
    CControlUI c;
    c.SetAttribute("bkimage", "https://localhost:4433/a.png");
    const PopImage& image = c.GetBkImage();
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_TRUE(c.DoPaint(&layer, nullptr, nullptr));
        EXPECT_EQ(c.GetImageTextrueRes(&layer, image), nullptr);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"https://localhost:4433/a.png"}));
    notify->OnHttpDownloadFinished(image.name, HTTP_DOWNLOAD_IMAGE, Image());
    ImageTextrueRes* res = c.GetImageTextrueRes(&layer, image);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res, layer.GetImageFromGroup(image.name));
    EXPECT_EQ(res->width, 4u);
    // A second finish for the same URL changes nothing; no more requests.
    notify->OnHttpDownloadFinished(image.name, HTTP_DOWNLOAD_IMAGE, Image());
    EXPECT_EQ(c.GetImageTextrueRes(&layer, image), res);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(Remote, FailedUrlWaitsWithDoublingBackoff) {
    const CVString url("https://example.org/missing.png");
    ASSERT_TRUE(notify->RequestImage(url));
    EXPECT_FALSE(notify->RequestImage(url));  // in flight
    long long wait = 1000;
    for (int round = 0; round < 12; ++round) {
        notify->OnHttpDownloadError(url, HTTP_DOWNLOAD_IMAGE);
        now += wait - 1;
        EXPECT_FALSE(notify->RequestImage(url)) << round;
        now += 1;
        EXPECT_TRUE(notify->RequestImage(url)) << round;
        wait = std::min(wait * 2, CPopHttpDownloadFinishNotify::kMaxBackoffMs);
    }
    EXPECT_EQ(asked.size(), 13u);
}

TEST_F(Remote, UnansweredRequestTimesOutIntoTheBackoff) {
    const CVString url("https://example.org/silent.png");
    ASSERT_TRUE(notify->RequestImage(url));
    now = CPopHttpDownloadFinishNotify::kInFlightTimeoutMs - 1;
    EXPECT_FALSE(notify->RequestImage(url));
    now += 1;
    EXPECT_FALSE(notify->RequestImage(url));  // timed out: now it waits 1 s
    now += 1000;
    EXPECT_TRUE(notify->RequestImage(url));
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(Remote, RefusedUrlsAreNeverRequested) {
    EXPECT_FALSE(notify->RequestImage(CVString("http://example.org/a.png")));
    CVStartupDefaults::ResetKey(VSK_POPUP_IMAGE_HOSTS);
    EXPECT_FALSE(notify->RequestImage(CVString("https://localhost/a.png")));
    EXPECT_TRUE(asked.empty());
}

TEST_F(Remote, FinishesThatCannotBeStoredAreIgnored) {
    const CVString url("https://localhost/x.png");
    PopupLayer layer;  // never set as the painting layer
    notify->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, Image());  // never asked for
    EXPECT_EQ(notify->getImageTextrueRes(url, &layer), nullptr);
    ASSERT_TRUE(notify->RequestImage(url));
    // Data that is no image counts as a failure: the URL waits.
    notify->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, std::make_shared<IHttpDownloadData>());
    EXPECT_EQ(notify->RetryAt(url), 1000);
    EXPECT_FALSE(notify->RequestImage(url));
    now = 1000;
    ASSERT_TRUE(notify->RequestImage(url));
    notify->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, nullptr);
    EXPECT_EQ(notify->RetryAt(url), 3000);
    EXPECT_EQ(notify->getImageTextrueRes(url, &layer), nullptr);
    now = 3000;
    // No layer has painted yet: not stored, and asked again later.
    ASSERT_TRUE(notify->RequestImage(url));
    notify->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, Image());
    EXPECT_EQ(notify->getImageTextrueRes(url, &layer), nullptr);
    EXPECT_TRUE(notify->RequestImage(url));
}

TEST_F(Remote, AtMostTwoHundredFiftySixUrlsLeastRecentlyUsedGo) {
    for (size_t i = 0; i <= CPopHttpDownloadFinishNotify::kMaxUrls; ++i) {
        ASSERT_TRUE(notify->RequestImage(CVString(("https://localhost/" + std::to_string(i)).c_str())));
    }
    // The first URL was dropped, so it is asked for again; the second is still in flight.
    EXPECT_TRUE(notify->RequestImage(CVString("https://localhost/0")));
    EXPECT_FALSE(notify->RequestImage(CVString("https://localhost/2")));
}

// The reference the stored image holds in a layer's group is given back when
// its URL is dropped (the least recently used of 257) or forgotten; each
// painting layer gets the image in its own group, not the downloading one's.
TEST_F(Remote, StoredImageIsReferencedInEachPaintingLayerUntilItsUrlGoes) {
    const CVString url("https://localhost/kept.png");
    struct Case {
        const char* what;
        bool evict;  // else Reset forgets every URL
    } cases[] = {{"dropped as the least recently used", true}, {"forgotten", false}};
    for (const Case& c : cases) {
        PopupLayer downloader, other;
        notify->setLayer(&downloader);
        ASSERT_TRUE(notify->RequestImage(url)) << c.what;
        notify->OnHttpDownloadFinished(url, HTTP_DOWNLOAD_IMAGE, Image());
        ImageTextrueRes* mine = notify->getImageTextrueRes(url, &downloader);
        ASSERT_NE(mine, nullptr) << c.what;
        EXPECT_EQ(mine, downloader.GetImageFromGroup(url)) << c.what;
        ImageTextrueRes* theirs = notify->getImageTextrueRes(url, &other);
        ASSERT_NE(theirs, nullptr) << c.what;
        EXPECT_EQ(theirs, other.GetImageFromGroup(url)) << c.what;
        EXPECT_NE(theirs, mine) << c.what;
        EXPECT_EQ(theirs->width, 4u) << c.what;
        // Looked up again: the same entry, no second reference.
        EXPECT_EQ(notify->getImageTextrueRes(url, &other), theirs) << c.what;
        EXPECT_EQ(theirs->refCount, 1) << c.what;
        if (c.evict) {
            for (size_t i = 0; i < CPopHttpDownloadFinishNotify::kMaxUrls; ++i) {
                ASSERT_TRUE(notify->RequestImage(CVString(("https://localhost/" + std::to_string(i)).c_str())));
            }
        } else {
            notify->Reset();
        }
        EXPECT_EQ(downloader.GetImageFromGroup(url), nullptr) << c.what;
        EXPECT_EQ(other.GetImageFromGroup(url), nullptr) << c.what;
        EXPECT_EQ(notify->getImageTextrueRes(url, &other), nullptr) << c.what;
        notify->Reset();
    }
}

// Destroying the layer while a download is in flight, then finishing it,
// touches nothing freed; stored entries of the layer go with it.
TEST_F(Remote, DestroyedLayerIsForgotten) {
    const long before = CVMem::LiveBlocks();
    {
        auto* layer = _tavmo_vi::VNew<PopupLayer>(1, __FILE__, __LINE__);
        const CVString stored("https://localhost/stored.png");
        const CVString pending("https://localhost/pending.png");
        notify->setLayer(layer);
        ASSERT_TRUE(notify->RequestImage(stored));
        notify->OnHttpDownloadFinished(stored, HTTP_DOWNLOAD_IMAGE, Image());
        ASSERT_NE(notify->getImageTextrueRes(stored, layer), nullptr);
        ASSERT_TRUE(notify->RequestImage(pending));
        _tavmo_vi::VDelete(layer);
        PopupLayer other;
        EXPECT_EQ(notify->getImageTextrueRes(stored, &other), nullptr);
        notify->OnHttpDownloadFinished(pending, HTTP_DOWNLOAD_IMAGE, Image());
        EXPECT_EQ(notify->getImageTextrueRes(pending, &other), nullptr);
        notify->Reset();  // the pending URL's entry
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

}  // namespace
