// The older interpolators: small value objects that turn an elapsed time into
// a value between a start and an end by a fixed formula. Init stores the
// start, end and duration; GetValue(elapsed) reads the formula at a time in
// the duration's unit. Nothing clamps the time: beyond the duration the
// formulas go on (the back eases overshoot before settling at the end).
//
// Two kinds of answer: AccelerationDecelerationInterpolator,
// DecelarationInterpolator and AccelerationInterpolator give the distance
// travelled from the start (0 at the start, end - start at the end); the four
// ease classes give the value itself (start at the start, end at the end).
// A duration of 0 (or less) gives the value at the end at once.
//
// Threads: one thread at a time per object.
#pragma once

namespace _tavmo_framework {

class Interpolator {
public:
    Interpolator() = default;
    virtual ~Interpolator() = default;

    void Init(double start, double end, double duration) {
        m_dStart = start;
        m_dEnd = end;
        m_dDuration = duration;
    }
    // 0 for the base class.
    virtual double GetValue(double elapsed);

    double GetDuration() const { return m_dDuration; }
    double GetStart() const { return m_dStart; }
    double GetEnd() const { return m_dEnd; }

protected:
    double m_dDuration = 0.0;
    double m_dStart = 0.0;
    double m_dEnd = 0.0;
};

// Distance (e - s) x (1 - (1 - x/T)^3).
class AccelerationDecelerationInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Distance (e - s) x (1 - (1 - x/T)^2).
class DecelarationInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Distance (e - s) x (x/T)^2.
class AccelerationInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Back ease-out: past the end before T, the end at T.
class EaseBackOutInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Back ease-in-out over the two halves of T.
class BackEaseInOutInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Quintic ease-out.
class QuintEaseOutInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

// Quintic ease-in-out over the two halves of T.
class QuintEaseInOutInterpolator : public Interpolator {
public:
    double GetValue(double elapsed) override;
};

}  // namespace _tavmo_framework
