#include "app/map/basemap/animation/ZMAbstractAnimation.h"

#include <algorithm>
#include <climits>
#include <typeinfo>

#include "app/map/basemap/animation/ZMAnimationPrivate.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using _tavmo_vi::CVMem;
using _tavmo_vi::CVMutexLock;

namespace _tavmo_framework {

namespace {

int clampToInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// duration x loops, -1 when endless, duration itself when it is <= 0.
int totalOf(int duration, int loopCount) {
    if (duration <= 0) return duration;
    if (loopCount < 0) return -1;
    return clampToInt(static_cast<long long>(duration) * loopCount);
}

}  // namespace

// ---- state machine ----------------------------------------------------------

void ZMAbstractAnimationPrivate::setState(ZMAbstractAnimation::State newState) {
    if (state == newState || loopCount == 0) return;
    ZMAbstractAnimation* q = q_ptr;
    const ZMAbstractAnimation::State oldState = state;
    if (oldState == ZMAbstractAnimation::Stopped) {
        int rewind = 0;
        if (direction == ZMAbstractAnimation::Backward) rewind = loopCount == -1 ? q->duration() : q->totalDuration();
        totalCurrentTime = currentTime = rewind;
    }
    state = newState;
    const bool topLevel = group == nullptr || group->state() == ZMAbstractAnimation::Stopped;
    q->updateState(newState, oldState);
    if (state != newState) return;  // the update changed it again
    if (newState == ZMAbstractAnimation::Running && oldState == ZMAbstractAnimation::Stopped && topLevel) {
        q->setCurrentTime(totalCurrentTime);
    }
}

void ZMAbstractAnimationPrivate::totalDurationChanged() {
    if (group) static_cast<ZMAnimationGroupPrivate*>(group->d_ptr)->forgetDuration();
}

ZMAbstractAnimation::ZMAbstractAnimation(ZMAbstractAnimation* parent)
    : ZMAbstractAnimation(*new ZMAbstractAnimationPrivate, parent) {}

ZMAbstractAnimation::ZMAbstractAnimation(ZMAbstractAnimationPrivate& dd, ZMAbstractAnimation* parent)
    : d_ptr(&dd) {
    d_ptr->q_ptr = this;
    setParent(parent);
}

ZMAbstractAnimation::~ZMAbstractAnimation() {
    d_ptr->state = Stopped;  // without updateState: the derived parts are gone
    delete d_ptr;
}

void* ZMAbstractAnimation::operator new(std::size_t size) noexcept {
    return CVMem::Allocate(size, __FILE__, __LINE__);
}

void ZMAbstractAnimation::operator delete(void* p) noexcept { CVMem::Deallocate(p); }

bool ZMAbstractAnimation::getCurrentValue(float&) { return false; }
void ZMAbstractAnimation::updateState(State, State) {}
void ZMAbstractAnimation::updateDirection(Direction) {}

ZMAbstractAnimation::State ZMAbstractAnimation::state() const { return d_ptr->state; }
ZMAnimationGroup* ZMAbstractAnimation::group() const { return d_ptr->group; }
ZMAbstractAnimation::Direction ZMAbstractAnimation::direction() const { return d_ptr->direction; }
int ZMAbstractAnimation::loopCount() const { return d_ptr->loopCount; }
int ZMAbstractAnimation::currentLoop() const { return d_ptr->currentLoop; }
int ZMAbstractAnimation::currentLoopTime() const { return d_ptr->currentTime; }
int ZMAbstractAnimation::currentTime() const { return d_ptr->totalCurrentTime; }

void ZMAbstractAnimation::setLoopCount(int loopCount) {
    if (d_ptr->loopCount == loopCount) return;
    d_ptr->loopCount = loopCount;
    d_ptr->totalDurationChanged();
}

int ZMAbstractAnimation::totalDuration() const { return totalOf(duration(), d_ptr->loopCount); }

void ZMAbstractAnimation::setDirection(Direction direction) {
    ZMAbstractAnimationPrivate* d = d_ptr;
    if (d->direction == direction) return;
    if (d->state == Stopped) {
        if (direction == Backward) {
            d->currentTime = duration();
            d->currentLoop = d->loopCount - 1;
        } else {
            d->currentTime = 0;
            d->currentLoop = 0;
        }
    }
    d->direction = direction;
    updateDirection(direction);
}

void ZMAbstractAnimation::setCurrentTime(int msecs) {
    ZMAbstractAnimationPrivate* d = d_ptr;
    msecs = std::max(msecs, 0);
    const int dura = duration();
    const int total = totalOf(dura, d->loopCount);
    if (total != -1) msecs = std::min(total, msecs);
    d->totalCurrentTime = msecs;

    // Inside the first loop (the usual step) without dividing; going back to
    // 0 keeps the general rule.
    const bool first = dura <= 0 || (msecs < dura && (d->direction == Forward || msecs > 0));
    d->currentLoop = first ? 0 : msecs / dura;
    if (d->currentLoop == d->loopCount) {
        d->currentTime = std::max(0, dura);
        d->currentLoop = std::max(0, d->loopCount - 1);
    } else if (first) {
        d->currentTime = msecs;
    } else if (d->direction == Forward) {
        d->currentTime = msecs % dura;
    } else {
        d->currentTime = ((msecs - 1) % dura) + 1;
        if (d->currentTime == dura) --d->currentLoop;
    }

    updateCurrentTime(d->currentTime);

    if ((d->direction == Forward && total != -1 && d->totalCurrentTime >= total) ||
        (d->direction == Backward && d->totalCurrentTime == 0)) {
        stop();
    }
}

void ZMAbstractAnimation::start(DeletionPolicy policy) { start(policy, 0); }

void ZMAbstractAnimation::start(DeletionPolicy policy, int delayMs) {
    if (d_ptr->state == Running) return;
    d_ptr->deleteWhenStopped = policy != KeepWhenStopped;
    m_lastTick = V_GetTickCountLL() + delayMs;
    d_ptr->setState(Running);
    m_running = true;
}

void ZMAbstractAnimation::pause() {
    if (d_ptr->state == Stopped) return;
    d_ptr->setState(Paused);
}

void ZMAbstractAnimation::resume() {
    if (d_ptr->state != Paused) return;
    // The paused span does not count; a delay not yet due stays.
    m_lastTick = std::max(m_lastTick, V_GetTickCountLL());
    d_ptr->setState(Running);
}

void ZMAbstractAnimation::setPaused(bool paused) {
    if (paused) {
        pause();
    } else {
        resume();
    }
}

void ZMAbstractAnimation::stop() {
    d_ptr->setState(Stopped);
    m_running = false;
}

bool ZMAbstractAnimation::run() {
    ZMAbstractAnimationPrivate* d = d_ptr;
    if (d->state == Stopped && !m_running) return false;
    const long long now = V_GetTickCountLL();
    const long long elapsed = now - m_lastTick;
    if (elapsed < 0) return false;  // a delayed start not yet due
    m_lastTick = now;
    if (d->state == Paused) return false;
    const long long next = d->direction == Forward ? d->totalCurrentTime + elapsed : d->totalCurrentTime - elapsed;
    setCurrentTime(clampToInt(next));
    if (d->state == Stopped) m_running = false;
    return true;
}

void ZMAbstractAnimation::setFusedStep(bool on) {
    m_fusedOff = !on;
    if (ZMAnimationGroup* g = asGroup()) {
        auto* d = static_cast<ZMAnimationGroupPrivate*>(g->d_ptr);
        CVMutexLock lock(d->mutex);
        for (void* p : d->children) static_cast<ZMAbstractAnimation*>(p)->setFusedStep(on);
    }
}

void ZMAbstractAnimation::resolvePlainLeaf() {
    // Exactly these classes: a subclass may change how values are made.
    const std::type_info& t = typeid(*this);
    m_plainLeaf = t == typeid(ZMPropertyAnimation) || t == typeid(ZMMoveAnimation) ? 1 : 0;
}

void ZMAbstractAnimation::Run(float& value) {
    if (run()) getCurrentValue(value);
}

// ---- group ------------------------------------------------------------------

ZMAnimationGroupPrivate::ZMAnimationGroupPrivate() { mutex.Create("", 1); }

void ZMAnimationGroupPrivate::forgetDuration() {
    knownDuration = false;
    ++epoch;
    totalDurationChanged();
}

void ZMAnimationGroupPrivate::animationInsertedAt(int) {}

void ZMAnimationGroupPrivate::animationRemoved(int, ZMAbstractAnimation*) {
    CVMutexLock lock(mutex);
    if (children.isEmpty()) {
        currentTime = 0;
        totalCurrentTime = 0;
        q()->stop();
    }
}

ZMAnimationGroup::ZMAnimationGroup(ZMAbstractAnimation* parent)
    : ZMAnimationGroup(*new ZMAnimationGroupPrivate, parent) {}

ZMAnimationGroup::ZMAnimationGroup(ZMAnimationGroupPrivate& dd, ZMAbstractAnimation* parent)
    : ZMAbstractAnimation(dd, parent) {}

ZMAnimationGroup::~ZMAnimationGroup() { clear(); }

ZMAbstractAnimation* ZMAnimationGroup::animationAt(int index) const {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    if (index < 0 || index >= d->children.size()) return nullptr;
    return d->child(index);
}

int ZMAnimationGroup::animationCount() const {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    return d->children.size();
}

int ZMAnimationGroup::indexOfAnimation(ZMAbstractAnimation* animation) const {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    return d->children.indexOf(animation);
}

ZMAbstractAnimation* ZMAnimationGroup::getAnimationByName(const std::string& name) const {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    for (void* p : d->children) {
        auto* a = static_cast<ZMAbstractAnimation*>(p);
        if (a->name() == name) return a;
    }
    return nullptr;
}

void ZMAnimationGroup::visitAnimations(void (*visit)(ZMAbstractAnimation*, void*), void* context) const {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    for (void* p : d->children) visit(static_cast<ZMAbstractAnimation*>(p), context);
}

bool ZMAnimationGroup::addAnimation(ZMAbstractAnimation* animation) {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    return insertAnimation(d->children.size(), animation);
}

bool ZMAnimationGroup::insertAnimation(int index, ZMAbstractAnimation* animation) {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    if (!animation || animation == this || index < 0 || index > d->children.size()) return false;
    // An ancestor would make the tree a cycle.
    for (ZMAnimationGroup* g = group(); g; g = g->group()) {
        if (g == animation) return false;
    }
    if (ZMAnimationGroup* old = animation->group()) {
        old->removeAnimation(animation);
        if (index > d->children.size()) index = d->children.size();
    }
    if (!d->children.insert(index, animation)) return false;
    animation->d_ptr->group = this;
    animation->setParent(this);
    d->forgetDuration();
    d->animationInsertedAt(index);
    return true;
}

ZMAbstractAnimation* ZMAnimationGroup::takeAnimation(int index) {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    if (index < 0 || index >= d->children.size()) return nullptr;
    ZMAbstractAnimation* child = d->child(index);
    child->d_ptr->group = nullptr;
    d->children.removeAt(index);
    child->setParent(nullptr);
    d->forgetDuration();
    d->animationRemoved(index, child);
    return child;
}

void ZMAnimationGroup::removeAnimation(ZMAbstractAnimation* animation) {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    if (!animation) return;
    int index = d->children.indexOf(animation);
    if (index < 0) return;
    takeAnimation(index);
}

void ZMAnimationGroup::clearAnimations() {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    while (!d->children.isEmpty()) delete takeAnimation(d->children.size() - 1);
}

void ZMAnimationGroup::clear() {
    auto* d = static_cast<ZMAnimationGroupPrivate*>(d_ptr);
    CVMutexLock lock(d->mutex);
    // Detach first: a child's destructor must not find a list that still names it.
    const int n = d->children.size();
    for (int i = 0; i < n; ++i) {
        ZMAbstractAnimation* a = d->child(i);
        d->children.set(i, nullptr);
        delete a;
    }
    d->children.clear();
    d->forgetDuration();
    d->animationsCleared();
}

}  // namespace _tavmo_framework
