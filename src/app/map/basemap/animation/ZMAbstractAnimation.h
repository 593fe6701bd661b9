// Threads: one thread at a time per object.
//
// A whole tree is built and stepped by one thread at a time; each group's
// re-entrant lock guards only its child list.
//
// The animation tree. Every node is a ZMAbstractAnimation with a state
// (Stopped, Paused, Running), a direction, a loop count and a current time in
// ms. Nothing runs on a timer: the owner of the root calls run() (or
// Run(float&)) once per frame, the root advances by the ms of the 64-bit
// monotonic tick (V_GetTickCountLL) since its previous step, and every group
// hands the time on to its children. A paused root does not advance: pausing
// freezes time.
//
// Animations are allocated through CVMem (class operator new answers null
// when there is no memory). A group owns its children and deletes them;
// stopping never deletes an animation, except that a sequential group deletes
// its children when it stops.
#pragma once

#include <cstddef>
#include <string>

#include "app/map/basemap/animation/ZMPtrList.h"

namespace _tavmo_framework {

class ZMAnimationGroup;
class ZMSequentialAnimationGroup;
class ZMParallelAnimationGroup;
class ZMMoveAnimation;
class ZMAbstractAnimationPrivate;
class ZMAnimationGroupPrivate;

class ZMAbstractAnimation {
public:
    enum State { Stopped = 0, Paused = 1, Running = 2 };
    enum Direction { Forward = 0, Backward = 1 };
    enum DeletionPolicy { KeepWhenStopped = 0, DeleteWhenStopped = 1 };

    // A parent given here is only recorded; it does not join a group.
    explicit ZMAbstractAnimation(ZMAbstractAnimation* parent = nullptr);
    // Does not leave the group: groups delete their children themselves.
    virtual ~ZMAbstractAnimation();
    ZMAbstractAnimation(const ZMAbstractAnimation&) = delete;
    ZMAbstractAnimation& operator=(const ZMAbstractAnimation&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;

    // Length of one loop in ms; -1 when undetermined.
    virtual int duration() const = 0;
    // Leaves write the current value and answer true; here nothing.
    virtual bool getCurrentValue(float& value);

    State state() const;
    ZMAnimationGroup* group() const;
    Direction direction() const;
    int loopCount() const;
    int currentLoop() const;
    // Time inside the current loop.
    int currentLoopTime() const;
    // Time since the start of the first loop.
    int currentTime() const;
    bool IsRun() const { return state() != Stopped; }

    // Negative: endless; 0: the animation never leaves Stopped.
    void setLoopCount(int loopCount);
    // duration() when that is <= 0, -1 when endless, else duration x loops.
    int totalDuration() const;

    void setDirection(Direction direction);
    void setCurrentTime(int msecs);

    void start(DeletionPolicy policy = KeepWhenStopped);
    // Running at once, but steps do nothing until delayMs have passed.
    void start(DeletionPolicy policy, int delayMs);
    void pause();
    void resume();
    void setPaused(bool paused);
    void stop();

    // One step by the time since the previous one; whether a step was taken.
    bool run();
    // run(), then the current value when the time was advanced.
    void Run(float& value);

    void SetName(const std::string& name) {
        m_name = name;
        m_nameKey = -1;
    }
    std::string GetName() const { return m_name; }
    const std::string& name() const { return m_name; }
    // A small code the tree's user derives from the name once and keeps with
    // the node; -1 until set, and again after SetName.
    int nameKey() const { return m_nameKey; }
    void setNameKey(int key) { m_nameKey = key; }
    void setParent(ZMAbstractAnimation* parent) { m_parent = parent; }
    ZMAbstractAnimation* parent() const { return m_parent; }

    // Whether steps may take the fused path of a plain float leaf (on by
    // default); the setting reaches every node below it now. Both paths write the
    // same values.
    void setFusedStep(bool on);
    bool fusedStep() const { return !m_fusedOff; }
    // A plain value leaf (a property or move animation of its own class,
    // nothing overridden) the fused step may take; worked out once.
    bool isPlainLeaf() {
        if (m_plainLeaf < 0) resolvePlainLeaf();
        return m_plainLeaf > 0 && !m_fusedOff;
    }

    // The node as its kind, or null: cheap tests for walks done every frame.
    virtual ZMAnimationGroup* asGroup() { return nullptr; }
    virtual ZMSequentialAnimationGroup* asSequential() { return nullptr; }
    virtual ZMParallelAnimationGroup* asParallel() { return nullptr; }
    virtual ZMMoveAnimation* asMove() { return nullptr; }

protected:
    ZMAbstractAnimation(ZMAbstractAnimationPrivate& dd, ZMAbstractAnimation* parent);

    // Told the time inside the current loop.
    virtual void updateCurrentTime(int currentTime) = 0;
    virtual void updateState(State newState, State oldState);
    virtual void updateDirection(Direction direction);

    ZMAbstractAnimationPrivate* d_ptr;

private:
    friend class ZMAbstractAnimationPrivate;
    friend class ZMAnimationGroup;
    friend class ZMAnimationGroupPrivate;

    void resolvePlainLeaf();

    ZMAbstractAnimation* m_parent = nullptr;
    long long m_lastTick = 0;  // ms of V_GetTickCountLL; in the future after a delayed start
    bool m_running = false;    // set by start, cleared by stop and by a step that finds the end
    int m_nameKey = -1;
    signed char m_plainLeaf = -1;  // -1 not yet known
    bool m_fusedOff = false;
    std::string m_name;
};

// A node with children, addressed by their position. Abstract: duration and
// updateCurrentTime come from the parallel and sequential groups.
class ZMAnimationGroup : public ZMAbstractAnimation {
public:
    explicit ZMAnimationGroup(ZMAbstractAnimation* parent = nullptr);
    // Deletes every child.
    ~ZMAnimationGroup() override;

    ZMAnimationGroup* asGroup() override { return this; }

    ZMAbstractAnimation* animationAt(int index) const;
    int animationCount() const;
    int indexOfAnimation(ZMAbstractAnimation* animation) const;
    // First direct child with this name, or null.
    ZMAbstractAnimation* getAnimationByName(const std::string& name) const;
    // Calls visit(child, context) for every child in order. For the thread
    // that steps the tree, which walks the child list as a step does: without
    // the lock. visit must not add or remove children of this group.
    void visitAnimations(void (*visit)(ZMAbstractAnimation* child, void* context), void* context) const;

    // The group takes ownership; false when it could not (null, the group
    // itself, a bad index, no memory), and the caller keeps it.
    bool addAnimation(ZMAbstractAnimation* animation);
    bool insertAnimation(int index, ZMAbstractAnimation* animation);
    // The caller owns the returned child; null for a bad index.
    ZMAbstractAnimation* takeAnimation(int index);
    // Takes the child out without deleting it.
    void removeAnimation(ZMAbstractAnimation* animation);
    // Takes out and deletes every child.
    void clearAnimations();
    // Deletes every child in list order and empties the list.
    void clear();

protected:
    ZMAnimationGroup(ZMAnimationGroupPrivate& dd, ZMAbstractAnimation* parent);
};

}  // namespace _tavmo_framework
