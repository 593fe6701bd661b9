// The harnesses linked into the replay program, by name (the table is made
// by cmake from the files under fuzz/).
#pragma once

#include <cstddef>
#include <cstdint>

struct ViFuzzHarness {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null when the harness has none
};

extern const ViFuzzHarness kViFuzzHarnesses[];
extern const size_t kViFuzzHarnessCount;
