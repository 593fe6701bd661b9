#include "app/map/basemap/animation/AnimationFramework.h"

#include <cstdint>
#include <new>
#include <utility>

#include "vi/vos/VTime.h"

namespace animationframework {

namespace {

// Registers a shared easing interpolator (other kinds are not counted).
void Retain(Interpolator* interpolator) {
    if (auto* easing = dynamic_cast<EasingInterpolator*>(interpolator)) easing->Register();
}

// Progress at now of an entry starting at start: 0 before its start (also
// across a wrap of the 32-bit clock), at most 1.0.
float StepProgress(unsigned int now, unsigned int start, int duration) {
    const int elapsed = static_cast<int>(now - start);
    if (elapsed < 0 || (elapsed == 0 && duration > 0)) return 0.0f;
    if (duration <= 0) return 1.0f;
    const float p = static_cast<float>(elapsed) / static_cast<float>(duration);
    return p > 1.0f ? 1.0f : p;
}

// One step per item, each interpolator registered.
void AppendSteps(CVArray<AnimationStep>& steps, const AnimationConfig& config) {
    for (int i = 0; i < config.items.GetSize(); ++i) {
        const AnimationConfigItem& item = config.items[i];
        AnimationStep step;
        step.interpolator = item.interpolator;
        if (item.interpolator) {
            step.delay = item.delay;
            step.duration = item.duration;
        }
        if (steps.Add(step) < 0) continue;
        Retain(item.interpolator);
    }
}

// Duration of a group: the last item's delay plus its duration.
unsigned int GroupDuration(const AnimationConfig& config) {
    const int n = config.items.GetSize();
    if (n == 0) return 0;
    const long long d = static_cast<long long>(config.items[n - 1].delay) + config.items[n - 1].duration;
    return d > 0 ? static_cast<unsigned int>(d) : 0u;
}

void ReleaseSteps(CVArray<AnimationStep>& steps) {
    for (int i = 0; i < steps.GetSize(); ++i) {
        if (steps[i].interpolator) steps[i].interpolator->Release();
    }
    steps.RemoveAll();
}

bool IsDone(const AnimationStep& s) { return s.progress >= 1.0f; }

// Moves a fresh entry's start to the animation's start plus its delay, then
// reads its progress at now.
void Advance(AnimationStep& s, unsigned int animationStart, unsigned int now) {
    if (s.progress < 1e-7f) s.startTime = animationStart + static_cast<unsigned int>(s.delay);
    s.progress = StepProgress(now, s.startTime, s.duration);
}

void ReverseSteps(CVArray<AnimationStep>& steps) {
    for (int i = 0; i < steps.GetSize(); ++i) {
        if (steps[i].interpolator) steps[i].progress = 0.0f;
    }
    for (int i = 0, j = steps.GetSize() - 1; i < j; ++i, --j) std::swap(steps[i], steps[j]);
}

bool AnyPending(const CVArray<AnimationStep>& steps) {
    for (int i = 0; i < steps.GetSize(); ++i) {
        if (steps[i].interpolator && !IsDone(steps[i])) return true;
    }
    return false;
}

}  // namespace

// ---- Animation ----

Animation::Animation() = default;

Animation::~Animation() {
    if (m_pInterpolator) m_pInterpolator->Release();
}

unsigned int Animation::Begin() {
    const unsigned int now = static_cast<unsigned int>(V_GetTimeMilliSecsLL());
    if (m_bFirstUpdate) {
        m_bFirstUpdate = false;
        m_uStartTime = now;
    }
    return now;
}

int Animation::GetAnimationType() { return m_nType; }

void Animation::SetAttributes(AnimationConfig& config) {
    m_nType = ANIMATION_SINGLE;
    if (config.items.GetSize() == 0) return;
    const AnimationConfigItem& first = config.items[0];
    m_uDuration = first.duration > 0 ? static_cast<unsigned int>(first.duration) : 0u;
    Interpolator* old = m_pInterpolator;
    m_pInterpolator = first.interpolator;
    Retain(m_pInterpolator);
    if (old) old->Release();
}

bool Animation::Update() {
    const unsigned int now = Begin();
    if (m_fProgress >= 1.0f) return false;
    m_fProgress = StepProgress(now, m_uStartTime, static_cast<int>(m_uDuration));
    return true;
}

void Animation::ReleaseAnimation() {
    if (m_nRefCount > 0) --m_nRefCount;
    if (m_nRefCount == 0) _tavmo_vi::VDelete(this);
}

bool Animation::IsRunning() { return m_eStatus == ANIMATION_STATUS_RUNNING; }

void Animation::SetAnimationStatus(EAnimationStatus status) { m_eStatus = status; }

EAnimationStatus Animation::GetAnimationStatus() { return m_eStatus; }

Animation* Animation::CloneAnimation() {
    ++m_nRefCount;
    return this;
}

void Animation::ReverseAnimation() {}

// ---- SequentialAnimation ----

SequentialAnimation::~SequentialAnimation() { ReleaseSteps(m_steps); }

void SequentialAnimation::SetAttributes(AnimationConfig& config) {
    AppendSteps(m_steps, config);
    m_uDuration = GroupDuration(config);
}

bool SequentialAnimation::Update() {
    const unsigned int now = Begin();
    bool advanced = false;
    for (int i = 0; i < m_steps.GetSize(); ++i) {
        AnimationStep& s = m_steps[i];
        if (!s.interpolator || IsDone(s)) continue;
        Advance(s, m_uStartTime, now);
        m_current = s;
        m_nCurrent = i;
        advanced = true;
        // The next entry takes over only once this one is done.
        if (!IsDone(s)) break;
    }
    return advanced;
}

bool SequentialAnimation::IsRunning() { return m_eStatus == ANIMATION_STATUS_RUNNING && AnyPending(m_steps); }

void SequentialAnimation::ReverseAnimation() {
    ReverseSteps(m_steps);
    m_current = AnimationStep();
    m_nCurrent = -1;
}

// ---- ParallelAnimation ----

ParallelAnimation::~ParallelAnimation() { ReleaseSteps(m_steps); }

void ParallelAnimation::SetAttributes(AnimationConfig& config) {
    AppendSteps(m_steps, config);
    m_uDuration = GroupDuration(config);
}

bool ParallelAnimation::Update() {
    const unsigned int now = Begin();
    // Only the entries of this call: the list would grow every frame otherwise.
    m_updated.RemoveAll();
    bool advanced = false;
    for (int i = 0; i < m_steps.GetSize(); ++i) {
        AnimationStep& s = m_steps[i];
        if (!s.interpolator || IsDone(s)) continue;
        Advance(s, m_uStartTime, now);
        m_updated.Add(s);
        advanced = true;
    }
    return advanced;
}

bool ParallelAnimation::IsRunning() { return m_eStatus == ANIMATION_STATUS_RUNNING && AnyPending(m_steps); }

void ParallelAnimation::ReverseAnimation() {
    ReverseSteps(m_steps);
    m_updated.RemoveAll();
}

// ---- AnimationMgr ----

AnimationMgr* AnimationMgr::m_pAnimationMgrInstance = nullptr;

AnimationMgr* AnimationMgr::GetInstance() {
    if (!m_pAnimationMgrInstance) m_pAnimationMgrInstance = _tavmo_vi::VNew<AnimationMgr>(1, __FILE__, __LINE__);
    return m_pAnimationMgrInstance;
}

AnimationMgr::~AnimationMgr() {
    EntryMap entries;
    entries.swap(m_animations);
    for (auto& e : entries) {
        if (e.second.animation) e.second.animation->ReleaseAnimation();
    }
}

void AnimationMgr::Release() {
    if (m_nRefCount > 0) --m_nRefCount;
    if (m_nRefCount > 0) return;
    if (m_pAnimationMgrInstance == this) m_pAnimationMgrInstance = nullptr;
    _tavmo_vi::VDelete(this);
}

int AnimationMgr::AddAnimation(long long& id, AnimationConfig& config) {
    Animation* animation = nullptr;
    switch (config.type) {
        case ANIMATION_SINGLE: animation = _tavmo_vi::VNew<Animation>(1, __FILE__, __LINE__); break;
        case ANIMATION_SEQUENTIAL: animation = _tavmo_vi::VNew<SequentialAnimation>(1, __FILE__, __LINE__); break;
        case ANIMATION_PARALLEL: animation = _tavmo_vi::VNew<ParallelAnimation>(1, __FILE__, __LINE__); break;
        default: return 0;
    }
    if (!animation) return 0;
    animation->SetAttributes(config);
    id = static_cast<long long>(reinterpret_cast<uintptr_t>(animation));
    try {
        Entry& e = m_animations[id];
        e.config = config;
        e.animation = animation;
    } catch (const std::bad_alloc&) {
        m_animations.erase(id);
        animation->ReleaseAnimation();
        id = 0;
        return 0;
    }
    return 1;
}

Animation* AnimationMgr::GetAnimation(long long id) {
    auto it = m_animations.find(id);
    return it == m_animations.end() ? nullptr : it->second.animation;
}

int AnimationMgr::RunNextStep(long long id) {
    Animation* a = GetAnimation(id);
    if (!a || a->GetAnimationStatus() != ANIMATION_STATUS_RUNNING) return 0;
    return a->Update() ? 1 : 0;
}

int AnimationMgr::RunNextStep(std::vector<long long>& ids) {
    int all = 1;
    for (long long id : ids) all &= RunNextStep(id);
    return all;
}

int AnimationMgr::RunAllAnimations() {
    if (m_animations.empty()) return 0;
    int all = 1;
    for (auto& e : m_animations) {
        Animation* a = e.second.animation;
        if (a && a->GetAnimationStatus() == ANIMATION_STATUS_RUNNING) all &= a->Update() ? 1 : 0;
    }
    return all;
}

void AnimationMgr::SetAnimationStatus(long long id, EAnimationStatus status) {
    if (Animation* a = GetAnimation(id)) a->SetAnimationStatus(status);
}

}  // namespace animationframework
