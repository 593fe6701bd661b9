#include "app/map/basemap/animation/ZMAnimation.h"

#include <string>
#include <utility>

#include "app/map/basemap/animation/ZMAnimationFactory.h"
#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

// What a named leaf writes into the status.
enum class Field { None, Center, Offset, ScreenOffset, Level, Rotate, Overlooking };

std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        const unsigned short c = s.GetAt(i);
        out.push_back(c < 0x80 ? static_cast<char>(c) : '\0');
    }
    return out;
}

// Names compared as the factory sets them (its constants are ASCII).
Field FieldNamed(const std::string& name) {
    static const std::pair<std::string, Field> kNames[] = {
        {Ascii(CENTER), Field::Center},         {Ascii(OFFSET), Field::Offset},
        {Ascii(SCREEN_OFFSET), Field::ScreenOffset}, {Ascii(LEVEL), Field::Level},
        {Ascii(ROTATE), Field::Rotate},         {Ascii(OVERLOOKING), Field::Overlooking},
    };
    for (const auto& n : kNames)
        if (n.first == name) return n.second;
    return Field::None;
}

bool IsPoint(Field f) { return f == Field::Center || f == Field::Offset || f == Field::ScreenOffset; }

// Once per node (kept out of the step's code): a point field of a node that
// is no move animation writes nothing.
[[gnu::noinline]] int ResolveField(ZMAbstractAnimation* a) {
    Field f = FieldNamed(a->name());
    if (IsPoint(f) && !a->asMove()) f = Field::None;
    a->setNameKey(static_cast<int>(f));
    return static_cast<int>(f);
}

// The node's field, looked up by name on its first step and kept with it.
Field FieldOf(ZMAbstractAnimation* a) {
    const int key = a->nameKey();
    return static_cast<Field>(key < 0 ? ResolveField(a) : key);
}

// Writes a node's value into its field of out.
[[gnu::always_inline]] inline void Write(ZMAbstractAnimation* a, Field field, float value, CMapStatus& out) {
    switch (field) {
        case Field::Center:
        case Field::Offset:
        case Field::ScreenOffset: {
            // A move, as FieldOf found.
            const _VDPoint3 p = static_cast<const ZMMoveAnimation*>(a)->GetCurrentPoint(value);
            if (field == Field::Center) {
                out.centerX = p.x;
                out.centerY = p.y;
                out.centerZ = p.z;
            } else if (field == Field::Offset) {
                out.xOffset = static_cast<float>(p.x);
                out.yOffset = static_cast<float>(p.y);
            } else {
                out.screenOffsetX = static_cast<float>(p.x);
                out.screenOffsetY = static_cast<float>(p.y);
            }
            return;
        }
        case Field::Level:
            if (value >= 3.0f) out.level = value;
            return;
        case Field::Rotate:
            out.rotation = value;
            return;
        case Field::Overlooking:
            out.overlooking = value;
            return;
        case Field::None:
            return;
    }
}

void Apply(ZMAbstractAnimation* a, CMapStatus& out) {
    const Field field = FieldOf(a);
    float value = 0.0f;
    if (field == Field::None || !a->getCurrentValue(value)) return;
    Write(a, field, value, out);
}

// A value the root's step hands over: what Apply would write.
void WriteStepped(ZMAbstractAnimation* leaf, float value, void* context) {
    const Field field = FieldOf(leaf);
    if (field != Field::None) Write(leaf, field, value, *static_cast<CMapStatus*>(context));
}

// Parallel groups recursively, a sequential group's current child, any
// other child itself.
void WriteValues(ZMAnimationGroup* group, CMapStatus& out);

void WriteChild(ZMAbstractAnimation* child, void* context) {
    CMapStatus& out = *static_cast<CMapStatus*>(context);
    if (!child) return;
    ZMAnimationGroup* group = child->asGroup();
    if (!group) {
        Apply(child, out);
    } else if (ZMSequentialAnimationGroup* sequence = group->asSequential()) {
        if (ZMAbstractAnimation* current = sequence->currentAnimation()) {
            if (ZMAnimationGroup* g = current->asGroup())
                WriteValues(g, out);
            else
                Apply(current, out);
        }
    } else {
        WriteValues(group, out);
    }
}

// The stepping thread walks the child lists as the step itself does.
void WriteValues(ZMAnimationGroup* group, CMapStatus& out) { group->visitAnimations(&WriteChild, &out); }

}  // namespace

// ---- ZMAnimation

ZMAnimation::~ZMAnimation() { Release(); }

void ZMAnimation::Release() {
    delete m_pAnimation;
    m_pAnimation = nullptr;
}

int ZMAnimation::Start() {
    if (!m_pAnimation) return 0;
    m_pAnimation->start(ZMAbstractAnimation::KeepWhenStopped);
    return 1;
}

int ZMAnimation::Stop() {
    if (!m_pAnimation) return 0;
    m_pAnimation->stop();
    return 1;
}

int ZMAnimation::IsRunning() const { return m_pAnimation && m_pAnimation->IsRun() ? 1 : 0; }

void ZMAnimation::Run(CMapStatus& out) {
    if (!m_pAnimation) return;
    ZMAnimationGroup* group = m_pAnimation->asGroup();
    ZMParallelAnimationGroup* parallel = group && group->fusedStep() ? group->asParallel() : nullptr;
    if (parallel) {
        // The children's values are written as the step leaves them; the
        // walk is needed only for those the sink could not take.
        parallel->forgetSinkTookAll();
        parallel->setValueSink(&WriteStepped, &out);
        m_pAnimation->run();
        parallel->setValueSink(nullptr, nullptr);
        if (!parallel->sinkTookAll()) WriteValues(group, out);
    } else {
        m_pAnimation->run();
        if (group)
            WriteValues(group, out);
        else
            Apply(m_pAnimation, out);
    }
    if (!m_pAnimation->IsRun()) out = m_endValue;
}

ZMAbstractAnimation* ZMMapAnimation::Build(IVMapbaseInterface* map) {
    Release();
    if (!map) return nullptr;
    if (map->IsNaviMode() && m_nAnimationType == 0) m_nAnimationType = 0x1111;
    if (m_nAnimationType == 0)
        m_pAnimation = ZMAnimationFactory::BuildBaseMapAnimation(m_startValue, m_endValue, m_nAnimationTime, map);
    else
        m_pAnimation = ZMAnimationFactory::BuildAnimationByType(m_startValue, m_endValue, m_nAnimationType,
                                                                m_nAnimationTime, m_transPosBundle, map);
    return m_pAnimation;
}

ZMAbstractAnimation* ZMCarAnimation::Build(IVMapbaseInterface* map) {
    Release();
    if (!map) return nullptr;
    m_pAnimation = ZMAnimationFactory::BuildAnimationByType(m_startValue, m_endValue, m_nAnimationType,
                                                            m_nAnimationTime, m_transPosBundle, map);
    return m_pAnimation;
}

ZMAbstractAnimation* ZMLocalizerAnimation::Build(IVMapbaseInterface* map) {
    Release();
    if (!map) return nullptr;
    m_pAnimation = ZMAnimationFactory::BuildLocalizerAnimation(m_startValue, m_endValue, m_nAnimationTime, map);
    return m_pAnimation;
}

ZMAbstractAnimation* ZMExitNaviAnimation::Build(IVMapbaseInterface* map) {
    Release();
    if (!map) return nullptr;
    m_pAnimation = ZMAnimationFactory::BuildExitNaviAnimation(m_startValue, m_endValue, m_nAnimationTime, map);
    return m_pAnimation;
}

ZMAbstractAnimation* ZMDragAnimation::Build(IVMapbaseInterface* map) {
    Release();
    if (!map) return nullptr;
    m_startValue = map->GetMapStatus(0);
    m_endValue = m_startValue;
    m_pAnimation = ZMAnimationFactory::BuildDragAnimation(m_startValue, m_endValue, m_startPoint, m_endPoint,
                                                          m_nDragSpeed, m_nAnimationTime, map);
    return m_pAnimation;
}

// ---- builder

template <class Kind>
void ZMAnimationBuilder::Ensure() {
    if (!m_pAnimation) m_pAnimation = _tavmo_vi::VNew<Kind>(1, __FILE__, __LINE__);
}

void ZMAnimationBuilder::SetValues(CMapStatus& start, CMapStatus& end, unsigned int time) {
    if (!m_pAnimation) return;
    m_pAnimation->SetStartValue(start);
    m_pAnimation->SetEndValue(end);
    m_pAnimation->SetAnimationTime(time);
}

void ZMAnimationBuilder::Init(CMapStatus& start, CMapStatus& end, unsigned int time) {
    if (m_scene == navi_engine_map::ANIMATION_SCENE_CAR)
        Ensure<ZMCarAnimation>();
    else
        Ensure<ZMMapAnimation>();
    SetValues(start, end, time);
}

void ZMAnimationBuilder::InitLocalizerAnimation(CMapStatus& start, CMapStatus& end, unsigned int time) {
    Ensure<ZMLocalizerAnimation>();
    SetValues(start, end, time);
}

void ZMAnimationBuilder::InitExitNaviAnimation(CMapStatus& start, CMapStatus& end, unsigned int time) {
    Ensure<ZMExitNaviAnimation>();
    SetValues(start, end, time);
}

void ZMAnimationBuilder::Init(CMapStatus&, _VDPoint& from, _VDPoint& to, unsigned int dragSpeed, unsigned int time) {
    Ensure<ZMDragAnimation>();
    if (!m_pAnimation) return;
    m_pAnimation->SetStartValue(from);
    m_pAnimation->SetEndValue(to);
    m_pAnimation->SetDragSpeed(dragSpeed);
    m_pAnimation->SetAnimationTime(time);
}

void ZMAnimationBuilder::SetAnimationType(int type) {
    if (m_pAnimation) m_pAnimation->SetAnimationType(type);
}

void ZMAnimationBuilder::SetTransPosBundle(CVBundle bundle) {
    if (m_pAnimation) m_pAnimation->SetTransPosBundle(bundle);
}

void ZMAnimationBuilder::UpdateStartValue(CMapStatus& s) {
    if (m_pAnimation) m_pAnimation->SetStartValue(s);
}

void ZMAnimationBuilder::UpdateEndValue(CMapStatus& s) {
    if (m_pAnimation) m_pAnimation->SetEndValue(s);
}

int ZMAnimationBuilder::GetAnimationType() const { return m_pAnimation ? m_pAnimation->GetAnimationType() : 0; }

unsigned int ZMAnimationBuilder::GetAnimationTime() const {
    return m_pAnimation ? m_pAnimation->GetAnimationTime() : 0;
}

ZMAnimation* ZMAnimationBuilder::Build(IVMapbaseInterface* map) {
    if (!m_pAnimation) return nullptr;
    m_pAnimation->Build(map);
    return m_pAnimation;
}

void ZMAnimationBuilder::Release() {
    if (m_pAnimation) _tavmo_vi::VDelete(m_pAnimation);
    m_pAnimation = nullptr;
}

// ---- driver

ZMAnimationDriver::~ZMAnimationDriver() {
    if (m_pBuilder) _tavmo_vi::VDelete(m_pBuilder);
}

void ZMAnimationDriver::SetAnimationBuilder(ZMAnimationBuilder* b) {
    if (m_pBuilder) _tavmo_vi::VDelete(m_pBuilder);
    m_pAnimation = nullptr;
    m_nEndPhase = 0;
    m_pBuilder = b;
}

int ZMAnimationDriver::Start() {
    if (!m_pBuilder || !m_pMap) return 0;
    m_pAnimation = m_pBuilder->Build(m_pMap);
    if (!m_pAnimation) {
        m_nRunning = 0;
        return 0;
    }
    m_pAnimation->Start();
    m_nRunning = m_pAnimation->IsRunning();
    m_llStartTick = V_GetTickCountLL();
    if (m_nRunning)
        Tell(101, static_cast<int>(m_llStartTick + m_pAnimation->GetAnimationTime()), false);
    else
        Tell(100, 0, false);
    return m_nRunning;
}

int ZMAnimationDriver::Run(CMapStatus& out) {
    if (!m_nRunning || !m_pMap) return 0;
    if (!m_pAnimation) {
        m_nRunning = 0;
        return 0;
    }
    m_pAnimation->Run(out);
    m_nRunning = m_pAnimation->IsRunning();
    if (m_nRunning)
        Tell(102, static_cast<int>(m_llStartTick + m_pAnimation->GetAnimationTime()), true);
    else
        Tell(100, 0, false);
    return m_nRunning;
}

void ZMAnimationDriver::Tell(int code, int tick, bool post41) {
    Notice n;
    n.code = code;
    n.tick = tick;
    n.post41 = post41;
    if (m_bHold)
        m_notice = n;
    else
        Deliver(m_pMap, n);
}

ZMAnimationDriver::Notice ZMAnimationDriver::TakeNotice() {
    Notice n = m_notice;
    m_notice = Notice();
    return n;
}

void ZMAnimationDriver::Deliver(IVMapbaseInterface* map, const Notice& n) {
    if (!map || n.code == 0) return;
    if (n.post41) _tavmo_vi::vi_map::CVMsg::PostMessage(41, 1, 0, map);
    map->Update(39, n.code, n.tick);
}

int ZMAnimationDriver::Stop() {
    if (!m_pAnimation) {
        m_nRunning = 0;
        return 0;
    }
    m_pAnimation->Stop();
    m_nRunning = m_pAnimation->IsRunning();
    return m_nRunning;
}

float ZMAnimationDriver::GetProgress() const {
    if (!m_nRunning || !m_pAnimation || m_pAnimation->GetAnimationTime() == 0) return 1.0f;
    return static_cast<float>(V_GetTickCountLL() - m_llStartTick) / static_cast<float>(m_pAnimation->GetAnimationTime());
}

void ZMAnimationDriver::GetEndValue(CMapStatus& out) const {
    if (m_pAnimation) out = *m_pAnimation->GetEndValue();
}

}  // namespace _tavmo_framework
