// CVBundle: an ordered map from CVString keys to typed values.
//
// Keys keep their insertion order (setting an existing key keeps its place).
// Value kinds (GetType): 0 absent, 1 bool, 2 number (int, float and double
// are one kind and convert into each other), 3 string, 4 bundle, 5 double
// array, 6 string array, 7 bundle array, 8 handle (a pointer-sized value).
// Getters of a missing key or of another kind give 0 / false / null.
//
// JSON text form (InitWithString / SerializeToString): object -> bundle,
// number -> number (integral values stay integral in the text), true/false
// -> bool, string -> string, array of objects -> bundle array, array of
// numbers -> double array, array of strings -> string array, empty array ->
// bundle array, null -> absent. Arrays of other shapes (nested or mixed
// arrays) are left out. A handle is written as its address and read back as a
// number, never as a pointer. A number beyond the double range reads as an
// infinity and is written as 1e999 (or -1e999); NaN is written as null.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

struct cJSON;

namespace _tavmo_vi {

class CVBundle {
public:
    enum Kind {
        kAbsent = 0,
        kBool = 1,
        kNumber = 2,
        kString = 3,
        kBundle = 4,
        kDoubleArray = 5,
        kStringArray = 6,
        kBundleArray = 7,
        kHandle = 8,
    };

    CVBundle();
    CVBundle(const CVBundle& o);
    CVBundle(CVBundle&& o) noexcept;
    CVBundle& operator=(const CVBundle& o);
    CVBundle& operator=(CVBundle&& o) noexcept;
    ~CVBundle();

    void Clear();
    bool ContainsKey(const CVString& key) const;
    int GetType(const CVString& key) const;
    // Appends the keys in insertion order.
    void GetKeys(CVArray<CVString>& out) const;
    int GetSize() const { return static_cast<int>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    bool Remove(const CVString& key);

    // Number converted (floats truncate toward zero, saturating); bool -> 0/1.
    int GetInt(const CVString& key) const;
    long long GetLong(const CVString& key) const;
    float GetFloat(const CVString& key) const;
    double GetDouble(const CVString& key) const;
    // Number non-zero -> true.
    bool GetBool(const CVString& key) const;
    // Null when absent or not a string.
    const CVString* GetString(const CVString& key) const;
    // The string, or def when absent or not a string.
    CVString GetStringOr(const CVString& key, const CVString& def = CVString()) const;
    // Pointers into the stored values (changes stay in the bundle); null when
    // absent or of another kind. Valid until the key is set again or removed.
    CVBundle* GetBundle(const CVString& key);
    const CVBundle* GetBundle(const CVString& key) const;
    CVArray<CVBundle>* GetBundleArray(const CVString& key);
    const CVArray<CVBundle>* GetBundleArray(const CVString& key) const;
    CVArray<double>* GetDoubleArray(const CVString& key);
    const CVArray<double>* GetDoubleArray(const CVString& key) const;
    CVArray<CVString>* GetStringArray(const CVString& key);
    const CVArray<CVString>* GetStringArray(const CVString& key) const;
    void* GetHandle(const CVString& key) const;

    // Each replaces an earlier value of any kind; values are copied in.
    void SetInt(const CVString& key, int v);
    void SetLong(const CVString& key, long long v);
    void SetBool(const CVString& key, bool v);
    void SetFloat(const CVString& key, float v);
    void SetDouble(const CVString& key, double v);
    void SetString(const CVString& key, const CVString& v);
    void SetBundle(const CVString& key, const CVBundle& v);
    void SetBundleArray(const CVString& key, const CVArray<CVBundle>& v);
    void SetDoubleArray(const CVString& key, const CVArray<double>& v);
    void SetStringArray(const CVString& key, const CVArray<CVString>& v);
    void SetHandle(const CVString& key, const void* v);

    // Replaces the contents with the JSON object text; false (bundle empty)
    // when the text is not one JSON object.
    bool InitWithString(const CVString& json);
    bool InitWithJsonObject(const cJSON* obj);
    // JSON text that InitWithString reads back to the same bundle.
    bool SerializeToString(CVString& out) const;

    // Same keys in the same order with equal values.
    bool operator==(const CVBundle& o) const;
    bool operator!=(const CVBundle& o) const { return !(*this == o); }

    struct Entry;

private:
    Entry* Find(const CVString& key) const;
    Entry& Slot(const CVString& key);

    std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVBundle;
