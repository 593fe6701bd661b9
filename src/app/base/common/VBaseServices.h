// Registration of the base services with the component registry, as engine
// start-up does it: the class ids whose factory this build carries.
//
// Threads: any thread.
#pragma once

namespace _tavmo_framework {

// Registers "tavmo_base_commonmemcache_0", "tavmo_base_httpclientpool_0",
// "tavmo_base_networkdetect_0", "tavmo_base_datastorage_file_0" and
// "tavmo_base_datastorage_sqlite_0". An id registered already keeps its first
// factory. Returns how many registrations the registry accepted (0 when it
// is not initialised).
int RegisterBaseServices();

}  // namespace _tavmo_framework
