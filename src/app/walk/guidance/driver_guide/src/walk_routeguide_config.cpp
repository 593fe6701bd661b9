#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"

namespace walk_navi {

namespace {

const char* const kSignPictures[CRGConfig::kSignPictureCount] = {
    "wn_turn_front.png",
    "wn_turn_right_front_straight.png",
    "wn_turn_right_front.png",
    "wn_turn_right.png",
    "wn_turn_right_back.png",
    "wn_turn_left_back.png",
    "wn_turn_left.png",
    "wn_turn_left_front_straight.png",
    "wn_turn_left_front.png",
    "wn_turn_left_passroad_front.png",
    "wn_turn_right_passroad_front.png",
    "wn_turn_left_passroad_uturn.png",
    "wn_turn_right_passroad_uturn.png",
    "wn_turn_left_diagonal_passroad_right_front.png",
    "wn_turn_left_diagonal_passroad_left_front.png",
    "wn_turn_left_diagonal_passroad_left_back.png",
    "wn_turn_right_diagonal_passroad_left_front.png",
    "wn_turn_right_diagonal_passroad_right_front.png",
    "wn_turn_right_diagonal_passroad_right_back.png",
    "wn_turn_passroad_left.png",
    "wn_turn_passroad_right.png",
    "wn_turn_goto_leftroad_front.png",
    "wn_turn_goto_rightroad_front.png",
    "wn_turn_goto_leftroad_uturn.png",
    "wn_turn_goto_rightroad_uturn.png",
    "wn_start.png",
    "wn_dest.png",
    "wn_overline_bridge.png",
    "wn_underground_passage.png",
    "wn_ring.png",
    "wn_park.png",
    "wn_square.png",
    "wn_ladder.png",
    "wn_waypoint.png",
};

// Written form, spoken form; first match wins.
const char* const kVoiceWords[][2] = {
    {"上地", "上帝"},         {"地安门", "帝安门"},     {"北大地", "北大帝"}, {"油麻地", "油麻弟"},
    {"闵行", "闵航"},         {"万柏林", "万百林"},     {"朝阳北路", "潮阳北路"}, {"朝阳区", "潮阳区"},
    {"京藏", "京葬"},         {"同乐路", "同叻路"},     {"民乐路", "民叻路"}, {"车陂路", "车杯路"},
    {"一", "衣"},             {"区庄", "欧庄"},         {"2号", "二号"},
};

}  // namespace

CRGConfig::CRGConfig() : m_destWord("目的地"), m_digitWords("零幺二三四五六七八九") {
    for (int i = 0; i < kSignPictureCount; ++i) m_signPictures[i] = kSignPictures[i];
    for (const auto& pair : kVoiceWords) m_voiceWordMap.Add(CRGVoiceWordMap(pair[0], pair[1]));
}

}  // namespace walk_navi
