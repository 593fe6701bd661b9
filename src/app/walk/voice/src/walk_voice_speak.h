// The players of the voice queue. CVoiceTTS hands a prompt to the host's
// speech callback; CVoiceMP3 and CVoiceWave are kept for the interface and
// play nothing.
//
// Threads: a player is called by its voice's thread (Speak) and by the
// voice's callers (GetSpeakTime and the setters); its settings are plain
// values that nothing reads back.
#pragma once

#include "app/walk/voice/src/walk_voice_if.h"
#include "vi/vos/VString.h"

namespace walk_voice {

using _tavmo_vi::CVString;
using walk_navi::_NE_PlaySoundInfo_t;

class CVoiceSpeak {
public:
    CVoiceSpeak() = default;
    virtual ~CVoiceSpeak() = default;
    CVoiceSpeak(const CVoiceSpeak&) = delete;
    CVoiceSpeak& operator=(const CVoiceSpeak&) = delete;

    virtual void Init() {}
    virtual void Uninit() {}
    // Leaves out untouched.
    virtual void GetSpeakTime(const unsigned short* text, unsigned length, unsigned* out);
    virtual int Speak(const unsigned short* text, unsigned length, _NE_PlaySound_Type_Enum soundType,
                      _NE_Maneuver_Kind_Enum maneuverKind);
    virtual int Speak(const _VC_VoiceItem_t& item);
    virtual void ChangeSetting() {}

    // Each stores its value, then calls ChangeSetting.
    void SetResPathFileName(const char* path);  // cut to 255 bytes
    void SetMute(int mute);
    void SetVolume(_VS_Volume_Enum volume);
    void SetSpeakLanguage(_VS_Language_Enum language);
    void SetSpeakSpeed(_VS_Speed_Enum speed);
    void SetSpeakRole(_VS_Role_Enum role);

protected:
    char m_resPath[256] = {};
    int m_mute = 0;
    _VS_Volume_Enum m_volume = VS_Volume_Default;
    _VS_Language_Enum m_language = VS_Language_Default;
    _VS_Speed_Enum m_speed = VS_Speed_Default;
    _VS_Role_Enum m_role = VS_Role_Default;
};

class CVoiceTTS : public CVoiceSpeak {
public:
    // ceil(length / 3) seconds: three code units a second.
    void GetSpeakTime(const unsigned short* text, unsigned length, unsigned* out) override;
    // The text (up to its zero) with the item's details to the host; 1 when
    // the host answered non-zero.
    int Speak(const _VC_VoiceItem_t& item) override;
    // Through the three-argument speech callback; answers 0.
    int Speak(const unsigned short* text, unsigned length, _NE_PlaySound_Type_Enum soundType,
              _NE_Maneuver_Kind_Enum maneuverKind) override;
    virtual int PlayTTSText(CVString text, _NE_PlaySound_Type_Enum soundType, _NE_Maneuver_Kind_Enum maneuverKind);
    virtual int PlayTTSText(const CVString& text, const _NE_PlaySoundInfo_t& info);
};

class CVoiceMP3 : public CVoiceSpeak {
public:
    using CVoiceSpeak::Speak;
    virtual int Speak(const unsigned short*, unsigned) { return 0; }
};

class CVoiceWave : public CVoiceSpeak {
public:
    using CVoiceSpeak::Speak;
    virtual int Speak(const unsigned short*, unsigned) { return 0; }
};

}  // namespace walk_voice
