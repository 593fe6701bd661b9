// The one rule of the engine for "loopback": a host is on loopback when it is
// a numeric IPv4 address in 127.0.0.0/8, the IPv6 address ::1 (in any of its
// written forms, bare or in brackets), or the name "localhost" (any case).
// Anything else is not, "127.example.org" and "localhost.example" included:
// the decision is made on the parsed address, never on a prefix of the name.
//
// Threads: any thread.
#pragma once

#include <string>

#include "vi/vos/VString.h"

namespace _tavmo_vi {

bool V_IsLoopbackHost(const std::string& host);
bool V_IsLoopbackHost(const CVString& host);

}  // namespace _tavmo_vi
