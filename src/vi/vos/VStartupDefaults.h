// Built-in keys of the engine as settings. Each default is compiled in once, in
// VStartupDefaults.cpp; a host may replace a value (typically at start-up).
// The values are secrets: never log them.
//
// Threads: any thread.
#pragma once

#include <string>

#include "vi/vos/VString.h"

namespace _tavmo_vi {

enum VStartupKey {
    VSK_CIPHER_ALPHABET = 0,  // alphabet of the string scrambler: 67 distinct characters, all of base64's among them
    VSK_CIPHER_DEFAULT_KEY,   // key of decrypt when the caller passes none
    VSK_UID_CODEC_KEY,        // key of the id codec
    VSK_SERVICE_KEY,          // key of the parameter cache's service values
    VSK_PARTNER_KEY_ROLDE,    // parameter cache, partner kind "rolde"
    VSK_PARTNER_KEY_KEVRANT,  // parameter cache, partner kind "kevrant"
    VSK_USYNC_SALT,           // key of the host's user-sync natives
    VSK_MONITOR_KEY,          // key of the monitor files: 23 ASCII letters and digits
    VSK_URL_SIGN_KEY,         // key of the data-service request signatures; empty: none
    VSK_LONGLINK_WORD,        // word mixed into the long-link login proof: 8 lower-case letters; empty: no login
    VSK_WALK_RECORD_SALT,     // salt of the track-upload signature: 29 printable ASCII; empty: none (a service secret)
    VSK_WALK_DES_KEY,         // text key of the walking engine's DES: 30 printable ASCII (DES takes the first 8)
    VSK_UNIT_CIPHER_KEY,      // key of the block-unit cipher; empty: units travel in clear
    VSK_BLOCK_CIPHER_KEY,     // key of the offline packages' block routine; empty: stored in clear
    VSK_POPUP_IMAGE_HOSTS,    // hosts popup images may come from, comma-separated; empty: none
    VSK_WALK_TRACK_KEY,       // text key of the track files' DES: 30 printable ASCII (DES takes the first 8); empty: none written
    // Walk-end uploads: keys of the operation signatures and the two service
    // bases; all empty by default (nothing signed or sent).
    VSK_WALK_APP_KEY,               // token of the operation signatures: 32 lower-case hex digits
    VSK_WALK_OPERATION_DES_KEY,     // DES key of the outer operation text: 8 letters and digits
    VSK_WALK_PRIVATE_DES_TEMPLATE,  // template of the private DES key: 8 printable ASCII
    VSK_WALK_OPERATION_BASE,        // operation service base, "https://host[:port]" (http on loopback)
    VSK_WALK_TRAJECTORY_HOST,       // trajectory upload base, the same form
    VSK_URL_TOKEN_KEY,              // key of the search requests' "tk" token; empty: none (such requests refused)
    VSK_SEARCH_PBS_KEY,             // key of the enciphered ("pbs") search replies; empty: they travel in clear
    VSK_COUNT
};

class CVStartupDefaults {
public:
    // Current value as UTF-8 (empty for an unknown key). Any thread.
    static std::string GetKey(VStartupKey key);
    static CVString GetKeyString(VStartupKey key);
    // Replaces a value. false, with the value unchanged, for an unknown key or a
    // value of the wrong form (empty; an alphabet that is not 67 distinct ASCII
    // characters holding every base64 character; a monitor key that is not 23
    // ASCII letters and digits; a long-link word that is not 8 lower-case
    // letters; a walking salt that is not 29, a walking DES key that is not 30
    // printable ASCII characters; a track key that is not 30 printable ASCII;
    // an app key that is not 32 lower-case hex digits, an operation DES key
    // that is not 8 letters and digits, a private template that is not 8
    // printable ASCII; a service base longer than 255 or with a control
    // character or space).
    static bool SetKey(VStartupKey key, const char* utf8);
    // Back to the compiled-in default.
    static void ResetKey(VStartupKey key);
    // Changes with every SetKey/ResetKey of that key: caches built from a key
    // compare it to know when to rebuild.
    static unsigned GetKeyVersion(VStartupKey key);
};

// The scrambler's alphabet and default key as text globals, given their values
// at load and kept equal to the settings by SetKey/ResetKey. Code that may run
// while a host changes a setting reads CVStartupDefaults::GetKeyString instead.
extern CVString g_lockstream;
extern CVString g_password;

}  // namespace _tavmo_vi
