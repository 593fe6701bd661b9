// Expansion of a 60-token voice code string (phrases and literal road names)
// by the phrase table's GetVoice beside a plain expander of the same rules
// over std::u16string with a std::vector phrase table. Ours allocates one
// block per call (the result); its benchmark checks that first.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VMem.h"

namespace {

using walk_navi::CRGVCContainer;
using walk_navi::CVString;

CVString MakeCodes() {
    CVString s;
    const CVString names[] = {CVString(u"中关村大街"), CVString(u"50"), CVString(u"北四环西路辅路")};
    for (int i = 0; i < 60; ++i) {
        if (i % 4 == 3) {
            CRGVCContainer::ConnectSpecialStr(s, names[i % 3]);
        } else {
            CRGVCContainer::ConnectVoiceCode(s, static_cast<walk_navi::_RG_VoiceCode_Enum>((i * 37) % 109));
        }
    }
    return s;
}

const CRGVCContainer& Table() {
    static const CRGVCContainer vc;
    return vc;
}
const CVString kCodes = MakeCodes();

// The peer: the same token rules written plainly, appending to a
// std::u16string.
struct PlainExpander {
    std::vector<std::u16string> phrases;

    // An optional sign and digits in [from, to); false without a digit.
    static bool Number(const std::u16string& t, size_t from, size_t to, long& v) {
        bool neg = false;
        if (from < to && (t[from] == u'-' || t[from] == u'+')) neg = t[from++] == u'-';
        if (from >= to || t[from] < u'0' || t[from] > u'9') return false;
        long n = 0;
        for (; from < to && t[from] >= u'0' && t[from] <= u'9'; ++from)
            if (n < 10000000) n = n * 10 + (t[from] - u'0');
        v = neg ? -n : n;
        return true;
    }

    static size_t Find(const std::u16string& t, size_t from, size_t to, char16_t letter) {
        for (size_t i = from; i + 1 < to; ++i)
            if (t[i] == letter && t[i + 1] == u':') return i;
        return std::u16string::npos;
    }

    int Expand(const std::u16string& in, std::u16string& out) const {
        out.clear();
        size_t p = 0;
        while ((p = in.find(u'<', p)) != std::u16string::npos) {
            size_t gt = in.find(u'>', p + 1);
            if (gt == std::u16string::npos) {
                ++p;
                continue;
            }
            size_t open = p;
            p = gt + 1;
            size_t c = Find(in, open, gt, u'C');
            if (c != std::u16string::npos) {
                long code = 0;
                if (!Number(in, c + 2, gt, code) || code < 0 || code >= static_cast<long>(phrases.size())) return 2;
                out += phrases[static_cast<size_t>(code)];
                continue;
            }
            size_t s = Find(in, open, gt, u'S');
            if (s == std::u16string::npos) return 2;
            size_t end = gt - (s + 2) > 511 ? s + 2 + 511 : gt;
            size_t mark = out.size();
            bool ended = false;
            for (size_t q = s + 2; q < end;) {
                size_t comma = q;
                while (comma < end && in[comma] != u',') ++comma;
                long v = 0;
                if (!Number(in, q, comma, v)) v = 0;
                if (v < 0 || v > 0xFFFF) {
                    out.resize(mark);
                    return 2;
                }
                if (v == 0) ended = true;
                if (!ended) out += static_cast<char16_t>(v);
                q = comma + 1;
            }
        }
        return 1;
    }
};

PlainExpander MakePeer() {
    PlainExpander e;
    for (int i = 0; i < walk_navi::RG_VC_Count; ++i) {
        const CVString* p = Table().GetPhrase(i);
        e.phrases.emplace_back(reinterpret_cast<const char16_t*>(p->GetCStr()), static_cast<size_t>(p->GetLength()));
    }
    return e;
}

// Both give the same text, and ours takes exactly one block per call: with
// the second allocation from now set to fail, GetVoice succeeds and a probe
// allocated after it fails.
bool CheckOurs() {
    const std::u16string in(reinterpret_cast<const char16_t*>(kCodes.GetCStr()),
                            static_cast<size_t>(kCodes.GetLength()));
    std::u16string peerOut;
    if (MakePeer().Expand(in, peerOut) != 1) return false;
    unsigned short* buf = nullptr;
    unsigned len = 0;
    _tavmo_vi::CVMem::SetFailAfter(2);
    int rc = Table().GetVoice(walk_navi::NE_SoundMode_Text, kCodes, &buf, &len);
    void* probe = _tavmo_vi::CVMem::Allocate(8, __FILE__, __LINE__);
    _tavmo_vi::CVMem::SetFailAfter(0);
    bool ok = rc == 1 && probe == nullptr && peerOut.size() + 1 == len &&
              peerOut == std::u16string(reinterpret_cast<const char16_t*>(buf), len - 1);
    _tavmo_vi::CVMem::Deallocate(probe);
    walk_navi::NFree(buf);
    return ok;
}

void BM_VoiceCodes_Ours(benchmark::State& state) {
    if (!CheckOurs()) state.SkipWithError("expansions differ or GetVoice took more than one block");
    const CRGVCContainer& vc = Table();
    for (auto _ : state) {
        unsigned short* buf = nullptr;
        unsigned len = 0;
        int rc = vc.GetVoice(walk_navi::NE_SoundMode_Text, kCodes, &buf, &len);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(buf);
        walk_navi::NFree(buf);
    }
}
BENCHMARK(BM_VoiceCodes_Ours);

void BM_VoiceCodes_Peer(benchmark::State& state) {
    static const PlainExpander peer = MakePeer();
    const std::u16string in(reinterpret_cast<const char16_t*>(kCodes.GetCStr()),
                            static_cast<size_t>(kCodes.GetLength()));
    for (auto _ : state) {
        std::u16string out;
        int rc = peer.Expand(in, out);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_VoiceCodes_Peer);

}  // namespace
