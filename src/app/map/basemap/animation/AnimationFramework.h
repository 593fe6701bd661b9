// The standalone animation framework: progress-only animations (single,
// sequential and parallel) kept by a process-wide manager under 64-bit ids.
// Nothing else in the engine drives it.
//
// Time: V_GetTimeMilliSecsLL (the wall clock in ms, moved by CVTestClock),
// truncated to 32 bits. An animation's first Update fixes its start time; a
// step entry starts at that time plus its delay. An entry reads 0 until its
// start, then (now - start) / duration, and is done once its progress reached
// 1.0: a sequential animation then moves on to its next entry in the same
// Update. Update answers true while it advanced something, false once
// everything was done before the call.
//
// Ownership: an animation has a reference count (1 when made);
// ReleaseAnimation deletes it at 0. An animation Registers every shared
// easing interpolator it is given and Releases it when destroyed. The manager
// owns the animations registered with it and releases them when it goes.
// Animations and the manager come from CVMem.
//
// Threads: one thread (nothing is locked).
#pragma once

#include <map>
#include <vector>

#include "app/map/basemap/animation/AnimationFrameworkInterpolator.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"

namespace animationframework {

enum EAnimationStatus : int {
    ANIMATION_STATUS_IDLE = 0,
    ANIMATION_STATUS_RUNNING = 1,
};

enum EAnimationType : int {
    ANIMATION_SINGLE = 0,
    ANIMATION_SEQUENTIAL = 1,
    ANIMATION_PARALLEL = 2,
};

// One item of an AnimationConfig.
struct AnimationConfigItem {
    Interpolator* interpolator = nullptr;
    int value = 0;     // stored, not read
    int delay = 0;     // ms from the start of the animation
    int duration = 0;  // ms
};

struct AnimationConfig {
    int type = ANIMATION_SINGLE;
    CVArray<AnimationConfigItem> items;
    int value = 0;  // stored with the registration, not read
};

// One entry of a sequential or parallel animation.
struct AnimationStep {
    Interpolator* interpolator = nullptr;
    unsigned int startTime = 0;  // ms
    int delay = 0;
    int duration = 0;
    float progress = 0.0f;
};

class Animation {
public:
    Animation();
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Releases the interpolator.
    virtual ~Animation();
    virtual int GetAnimationType();
    // Takes the first item: its duration and interpolator; type 0.
    virtual void SetAttributes(AnimationConfig& config);
    virtual bool Update();
    // One reference less; deleted when none is left.
    virtual void ReleaseAnimation();
    // Status 1.
    virtual bool IsRunning();
    virtual void SetAnimationStatus(EAnimationStatus status);
    virtual EAnimationStatus GetAnimationStatus();
    // One more reference; the same animation.
    virtual Animation* CloneAnimation();
    // Nothing for a single animation.
    virtual void ReverseAnimation();

    float GetProgress() const { return m_fProgress; }
    unsigned int GetDuration() const { return m_uDuration; }
    int GetRefCount() const { return m_nRefCount; }

protected:
    // The first call fixes the start time; the current time in ms.
    unsigned int Begin();

    int m_nRefCount = 1;
    EAnimationStatus m_eStatus = ANIMATION_STATUS_IDLE;
    int m_nType = ANIMATION_SINGLE;
    unsigned int m_uStartTime = 0;
    bool m_bFirstUpdate = true;
    unsigned int m_uDuration = 0;
    float m_fProgress = 0.0f;
    Interpolator* m_pInterpolator = nullptr;
};

// Entries one after another.
class SequentialAnimation : public Animation {
public:
    SequentialAnimation() { m_nType = ANIMATION_SEQUENTIAL; }
    ~SequentialAnimation() override;
    // One entry per item; duration = last item's delay + duration.
    void SetAttributes(AnimationConfig& config) override;
    bool Update() override;
    // Status 1 and an entry not yet done.
    bool IsRunning() override;
    void ReverseAnimation() override;

    const CVArray<AnimationStep>& GetSteps() const { return m_steps; }
    // The entry advanced last (a copy); no interpolator before the first.
    const AnimationStep& GetCurrentStep() const { return m_current; }
    // Index of the entry advanced last, -1 before the first.
    int GetCurrentIndex() const { return m_nCurrent; }

private:
    CVArray<AnimationStep> m_steps;
    AnimationStep m_current;
    int m_nCurrent = -1;
};

// Entries side by side.
class ParallelAnimation : public Animation {
public:
    ParallelAnimation() { m_nType = ANIMATION_PARALLEL; }
    ~ParallelAnimation() override;
    void SetAttributes(AnimationConfig& config) override;
    bool Update() override;
    bool IsRunning() override;
    void ReverseAnimation() override;

    const CVArray<AnimationStep>& GetSteps() const { return m_steps; }
    // Copies of the entries the last Update advanced.
    const CVArray<AnimationStep>& GetUpdatedSteps() const { return m_updated; }

private:
    CVArray<AnimationStep> m_steps;
    CVArray<AnimationStep> m_updated;
};

class AnimationMgr {
public:
    // The process-wide manager, made on first use.
    static AnimationMgr* GetInstance();
    void Register() { ++m_nRefCount; }
    // One reference less; at 0 (or with none held) the manager releases every
    // animation and goes; the next GetInstance makes a new one.
    void Release();

    // 1 and id = the new animation's address for types 0, 1 and 2; 0 (and
    // nothing made) for any other type or when out of memory.
    int AddAnimation(long long& id, AnimationConfig& config);
    // The animation's Update when it is registered with status 1, else 0.
    int RunNextStep(long long id);
    // RunNextStep for every id in order; 1 when each answered 1.
    int RunNextStep(std::vector<long long>& ids);
    // 0 with no animation; else the AND of Update over the running ones (1
    // when none runs).
    int RunAllAnimations();
    void SetAnimationStatus(long long id, EAnimationStatus status);
    // Null when the id is not registered.
    Animation* GetAnimation(long long id);
    int GetAnimationCount() const { return static_cast<int>(m_animations.size()); }

    static AnimationMgr* m_pAnimationMgrInstance;

    AnimationMgr() = default;
    ~AnimationMgr();
    AnimationMgr(const AnimationMgr&) = delete;
    AnimationMgr& operator=(const AnimationMgr&) = delete;

private:
    struct Entry {
        AnimationConfig config;
        Animation* animation = nullptr;
    };
    using EntryMap =
        std::map<long long, Entry, std::less<long long>, _tavmo_vi::VSTLAllocator<std::pair<const long long, Entry>>>;

    int m_nRefCount = 0;
    EntryMap m_animations;
};

}  // namespace animationframework
