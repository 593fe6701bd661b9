// The voice queue's interface: prompts queued by the navigation logic and
// spoken one after another on the voice's own thread through the host's
// speech callback (NL_PlayTTSText), vibrating first when a prompt asks.
//
// A voice comes from CVoiceIF::Create. Once Start has succeeded the voice
// belongs to its thread: Stop ends the thread, which frees the voice, and
// the caller drops its pointer without calling Release. A voice that was
// never started (or whose Start failed) is freed by Stop or by Release.
//
// Threads: Speak, Clear, SetSpeakMode and the setters from any thread; the
// callbacks run on the voice thread.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_voice {

using walk_navi::_NE_Maneuver_Kind_Enum;
using walk_navi::_NE_PlaySound_Type_Enum;

// Voice modes: 0 selects the text-to-speech player (the only one).
enum _VC_Mode_Enum : int { VC_Mode_None = -1, VC_Mode_TTS = 0 };
enum _VS_Volume_Enum : int { VS_Volume_Default = 9 };
enum _VS_Language_Enum : int { VS_Language_Default = 0 };
enum _VS_Speed_Enum : int { VS_Speed_Default = 4 };
enum _VS_Role_Enum : int { VS_Role_Default = 0 };

// One queued prompt.
struct _VC_VoiceItem_t {
    int vibrate;              // non-zero: vibrate before speaking
    int soundLevel;           // passed through
    unsigned timeStamp;       // the caller's tick when the prompt was made (ms)
    unsigned speakTime;       // estimated speaking time (ms), from the player
    unsigned short* text;     // the queue's own zero-terminated copy (NMalloc)
    unsigned length;          // code units the caller gave (terminator included by callers)
    _NE_PlaySound_Type_Enum soundType;
    _NE_Maneuver_Kind_Enum maneuverKind;
};

class CVoiceIF {
public:
    // 1 once the thread runs (it has signalled); 0 when no thread could be
    // made (the voice is then not started).
    virtual int Start() = 0;
    // Asks the thread to end; prompts still queued are dropped unspoken. The
    // thread then frees the voice: the caller must not touch it again.
    virtual void Stop() = 0;
    virtual void SetSpeakMode(_VC_Mode_Enum mode) = 0;
    virtual void SetMute(int mute) = 0;
    virtual void SetVolume(_VS_Volume_Enum volume) = 0;
    virtual void SetSpeakLanguage(_VS_Language_Enum language) = 0;
    virtual void SetSpeakSpeed(_VS_Speed_Enum speed) = 0;
    virtual void SetSpeakRole(_VS_Role_Enum role) = 0;
    // Drops every queued prompt; one being spoken is finished.
    virtual void Clear() = 0;
    // Queues length code units of text: 0 queued, 1 null text or length 0,
    // 2 when the copy cannot be allocated (nothing queued).
    virtual int Speak(int soundLevel, unsigned timeStamp, const unsigned short* text, unsigned length, int vibrate,
                      _NE_PlaySound_Type_Enum soundType, _NE_Maneuver_Kind_Enum maneuverKind) = 0;

    // A voice with its text-to-speech player; null when memory runs out.
    static CVoiceIF* Create(const char* resourcePath);
    // Frees a voice whose thread does not run. Null is ignored.
    static void Release(CVoiceIF* voice);

protected:
    CVoiceIF() = default;
    ~CVoiceIF() = default;
};

}  // namespace walk_voice
