#include "app/walk/voice/src/walk_voice_speak.h"

#include <cstring>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

namespace walk_voice {

void CVoiceSpeak::GetSpeakTime(const unsigned short*, unsigned, unsigned*) {}

int CVoiceSpeak::Speak(const unsigned short*, unsigned, _NE_PlaySound_Type_Enum, _NE_Maneuver_Kind_Enum) { return 0; }

int CVoiceSpeak::Speak(const _VC_VoiceItem_t&) { return 0; }

void CVoiceSpeak::SetResPathFileName(const char* path) {
    std::memset(m_resPath, 0, sizeof m_resPath);
    if (path) std::strncpy(m_resPath, path, sizeof m_resPath - 1);
    ChangeSetting();
}

void CVoiceSpeak::SetMute(int mute) {
    m_mute = mute;
    ChangeSetting();
}

void CVoiceSpeak::SetVolume(_VS_Volume_Enum volume) {
    m_volume = volume;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakLanguage(_VS_Language_Enum language) {
    m_language = language;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakSpeed(_VS_Speed_Enum speed) {
    m_speed = speed;
    ChangeSetting();
}

void CVoiceSpeak::SetSpeakRole(_VS_Role_Enum role) {
    m_role = role;
    ChangeSetting();
}

void CVoiceTTS::GetSpeakTime(const unsigned short*, unsigned length, unsigned* out) {
    if (out) *out = (length / 3 + (length % 3 ? 1 : 0)) * 1000u;
}

int CVoiceTTS::Speak(const _VC_VoiceItem_t& item) {
    const CVString text(item.text ? item.text : reinterpret_cast<const unsigned short*>(u""));
    const _NE_PlaySoundInfo_t info{item.vibrate, item.soundLevel, item.timeStamp,
                                   item.speakTime, item.soundType, item.maneuverKind};
    return PlayTTSText(text, info) != 0 ? 1 : 0;
}

int CVoiceTTS::Speak(const unsigned short* text, unsigned length, _NE_PlaySound_Type_Enum soundType,
                     _NE_Maneuver_Kind_Enum maneuverKind) {
    // Read up to the first zero within length.
    unsigned n = 0;
    while (text && n < length && text[n]) ++n;
    PlayTTSText(text ? CVString(text, static_cast<int>(n)) : CVString(), soundType, maneuverKind);
    return 0;
}

int CVoiceTTS::PlayTTSText(CVString text, _NE_PlaySound_Type_Enum soundType, _NE_Maneuver_Kind_Enum maneuverKind) {
    return ::NL_PlayTTSText(text, soundType, maneuverKind);
}

int CVoiceTTS::PlayTTSText(const CVString& text, const _NE_PlaySoundInfo_t& info) {
    return ::NL_PlayTTSText(text, info);
}

}  // namespace walk_voice
