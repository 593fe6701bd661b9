// Threads: one thread at a time per object.
//
// ZMDataType: the value of a value animation, an int, a float or a double
// (or Invalid). Arithmetic works in the value's own type: an Int truncates a
// fractional operand toward zero first (saturating at the int range), so
// Int 3 + 2.7 is 5. The member operators change the value in place and return
// a copy; every result has the type of the left operand. Fields other than the
// one of the value's type are 0.
#pragma once

namespace _tavmo_framework {

class ZMDataType {
public:
    enum DataType { Invalid = 0, Int = 1, Float = 2, Double = 3 };

    ZMDataType() = default;
    explicit ZMDataType(DataType type) : m_type(type) {}
    ZMDataType(int v) : m_iValue(v), m_type(Int) {}
    ZMDataType(float v) : m_fValue(v), m_type(Float) {}
    ZMDataType(double v) : m_dValue(v), m_type(Double) {}

    DataType type() const { return m_type; }

    ZMDataType operator+(int x);
    ZMDataType operator+(float x);
    ZMDataType operator+(double x);
    ZMDataType operator-(int x);
    ZMDataType operator-(float x);
    ZMDataType operator-(double x);
    ZMDataType operator*(int x);
    ZMDataType operator*(float x);
    ZMDataType operator*(double x);
    // By b's field of b's type; an Invalid b changes nothing.
    ZMDataType operator*(const ZMDataType& b);

    // The field of the value's type (truncated toward zero for toInt); 0 for Invalid.
    int toInt() const;
    float toFloat() const {
        switch (m_type) {
            case Int: return static_cast<float>(m_iValue);
            case Float: return m_fValue;
            case Double: return static_cast<float>(m_dValue);
            case Invalid: break;
        }
        return 0;
    }
    double toDouble() const;
    // The float field as stored (0 unless the value is a Float).
    float floatField() const { return m_fValue; }

    bool operator==(const ZMDataType& o) const {
        return m_type == o.m_type && m_dValue == o.m_dValue && m_fValue == o.m_fValue && m_iValue == o.m_iValue;
    }
    bool operator!=(const ZMDataType& o) const { return !(*this == o); }
    int compare(const ZMDataType&) const { return 0; }

private:
    friend ZMDataType operator+(const ZMDataType& a, const ZMDataType& b);
    friend ZMDataType operator-(const ZMDataType& a, const ZMDataType& b);
    enum Op { Add, Sub, Mul };
    ZMDataType apply(Op op, double x, float xf, int xi);
    ZMDataType applyValue(Op op, const ZMDataType& b);

    double m_dValue = 0;
    int m_iValue = 0;
    float m_fValue = 0;
    DataType m_type = Invalid;
};

// A copy of a changed by b's field of b's type.
ZMDataType operator+(const ZMDataType& a, const ZMDataType& b);
ZMDataType operator-(const ZMDataType& a, const ZMDataType& b);

}  // namespace _tavmo_framework
