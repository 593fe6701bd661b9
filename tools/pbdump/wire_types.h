// Message types that pbdump prints by name (--type=MESSAGE).
#pragma once

#include <cstdio>
#include <string>

#include "json.h"

namespace pbdump {

// Decodes bytes as one message, writes it as JSON and releases the record;
// false when the bytes do not decode.
typedef bool (*DumpFn)(Json& json, const std::string& bytes);

// Null for a name that is not in the table.
DumpFn FindType(const char* name);
void ListTypes(FILE* out);

}  // namespace pbdump
