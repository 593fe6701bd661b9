// Point-label placement of CPOIData: visibility of a label, its layout key,
// inheritance from the previous layout or creation, texture attachment and
// masking, and the intervened POIs the manager lists.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "app/map/basemap/common/XmlPopView.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

// "zm_%d_%d_%d_%d_%d_%s:%d_" and the name.
CVString LayoutKey(const sPOIMark& mark, EMAPSTYLE style, const char* tag, int textPos) {
    CVString key = AsciiKey("zm_%d_%d_%d_%d_%d_%s:%d_", mark.position.x, mark.position.y, static_cast<int>(style),
                            static_cast<int>(mark.extraIconStyleId), static_cast<int>(mark.extraIconPos), tag, textPos);
    key += mark.text;
    return key;
}

}  // namespace

EMAPSCENE CPOIData::LayoutScene() const {
    if (m_pOwnerLayer == nullptr) return static_cast<EMAPSCENE>(0);
    CMapControlLink::Pin map = m_pOwnerLayer->PinMapControl();
    return map ? m_pOwnerLayer->GetSceneMode() : static_cast<EMAPSCENE>(0);
}

void* CPOIData::Style(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) const {
    IVStyleInterface* style = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
    if (style == nullptr) return nullptr;
    if (m_pass == nullptr) return style->GetResParam(id, level, kind, scene);
    return m_pass->Styles().Of(*style, id, level, scene).Of(kind);
}

bool CPOIData::ProjectLabel(const CMapStatus& status, int x, int y, _VPointF2& out) const {
    std::shared_ptr<_tavmo_vi::RenderCamera> keep;
    const _tavmo_vi::RenderCamera* camera = CameraFor(m_pOwnerLayer, keep);
    return camera != nullptr && ProjectWith(*camera, status, x, y, out);
}

bool CPOIData::ProjectWith(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, int x, int y,
                           _VPointF2& out) {
    double wx = static_cast<double>(x);
    if (x < kWrapWest && status.centerX > kWrapEast) {
        wx += kWorldWidth;
    } else if (x > kWrapEast && status.centerX < kWrapWest) {
        wx -= kWorldWidth;
    }
    const float dx = static_cast<float>(wx - status.centerX);
    const float dy = static_cast<float>(static_cast<double>(y) - status.centerY);
    return ProjectToScreen(camera, dx, dy, 0.0f, out.x, out.y);
}

namespace {

// Buckets for four times count keys (bounded), never fewer than map has.
void SpreadFor(CVMapStringToPtr& map, int count) {
    constexpr int kMostKeys = 1 << 16;
    const unsigned want = 4u * static_cast<unsigned>(std::min(std::max(count, 0), kMostKeys)) + 1u;
    if (map.GetHashTableSize() < want) map.InitHashTable(want, false);
}

}  // namespace

int CPOIData::CanInherit(const sPOIMark* previous, unsigned int styleId, int level, const CVString& textKey,
                         const CVString& iconKey, const CVString& tagTextKey, const CVString& tagIconKey,
                         const CVString& extraIconKey) {
    if (previous == nullptr || previous->styleId != styleId) return 0;
    if (static_cast<int>(previous->level) == level) return 1;
    return previous->textKey == textKey && previous->iconKey == iconKey && previous->tagTextKey == tagTextKey &&
                   previous->tagIconKey == tagIconKey && previous->extraIconKey == extraIconKey
               ? 1
               : 0;
}

void CPOIData::CalculatePOI(CPOIData* previous, CIntervePOIManager* manager, CZVDBEntiy* entity,
                            CMapStatus& status, EMAPSTYLE style, int pass, int intervened) {
    if (entity == nullptr) return;
    CZVDBGeoLayer* layer = nullptr;
    if (!entity->GetLabel(ZVDB_LAYER_POINT_LABEL, layer) || layer == nullptr) return;
    TakeNotes(previous);
    const PassScope facts(this, status);
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int i = 0; i < sets.GetSize(); ++i) {
        if (sets[i] == nullptr) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& object : sets[i]->GetData())
            CalculatePOINew(previous, object.get(), manager, status, style, pass, intervened);
    }
}

CPOIData::PassScope::PassScope(CPOIData* owner, const CMapStatus& status)
    : m_owner(owner), m_outer(owner->m_pass) {
    m_facts.level = RoundHalfAway(status.level);
    m_facts.scene = owner->LayoutScene();
    IVStyleInterface* style = owner->m_pOwnerLayer != nullptr ? owner->m_pOwnerLayer->GetStyle() : nullptr;
    m_facts.sceneAttr = style != nullptr ? style->GetMapSceneAttr() : 0;
    m_facts.frameStyles = owner->m_frame != nullptr ? &owner->m_frame->styles : nullptr;
    const _tavmo_vi::RenderCamera* camera = CameraFor(owner->m_pOwnerLayer, m_camera);
    m_facts.camera = camera;
    m_facts.flat = _tavmo_vi::RenderCamera::isFlatAngle(status.overlooking);
    m_facts.area = LayoutArea::Of(status, m_LoaderMask.m_nOffset);
    owner->m_pass = &m_facts;
}

namespace {

const PoiTagMessage* FirstTag(const CZVDBGeoMPointLable& label, int sceneAttr) {
    for (int i = 0; i < label.m_arrTags.GetSize(); ++i)
        if (label.m_arrTags[i].sceneType == sceneAttr) return &label.m_arrTags[i];
    return nullptr;
}

const PoiScene_attr* FirstAttr(const CZVDBGeoMPointLable& label, int sceneAttr) {
    const CVArray<PoiScene_attr>* attrs = label.m_pSceneAttrs;
    for (int i = 0; attrs != nullptr && i < attrs->GetSize(); ++i)
        if ((*attrs)[i].sceneType == sceneAttr) return &(*attrs)[i];
    return nullptr;
}

// What SetPOIMarkVale reads of a scene entry.
bool SameAttr(const PoiScene_attr& a, const PoiScene_attr& b) {
    return a.rank == b.rank && a.hasTextPos == b.hasTextPos && a.textPos == b.textPos && a.style == b.style &&
           a.tagStyle == b.tagStyle && a.extraStyle == b.extraStyle && a.streetExtraStyle == b.streetExtraStyle &&
           a.extraKind == b.extraKind && a.streetExtraValue == b.streetExtraValue && a.tagText == b.tagText;
}

bool SameOwnValues(const CZVDBGeoMPointLable& l, const LabelInputs& in) {
    return in.style == l.m_nStyle && in.x == l.m_nX && in.y == l.m_nY && in.uidHigh == l.m_nUidHigh &&
           in.uidLow == l.m_nUidLow && in.rank == l.m_nRank && in.textPos == l.m_cTextPos &&
           in.noMask == l.m_cNoMask && in.value10 == l.m_nPoiValue10 && in.timeId == l.m_nTimeId &&
           in.intervene == l.m_nIntervene && in.ugc == l.m_bUgc && in.value25 == l.m_nPoiValue25 &&
           in.value27 == l.m_nPoiValue27 && in.value29 == l.m_nPoiValue29;
}

void ReadInputs(const CZVDBGeoMPointLable& l, int sceneAttr, LabelInputs& in) {
    in.style = l.m_nStyle;
    in.x = l.m_nX;
    in.y = l.m_nY;
    in.uidHigh = l.m_nUidHigh;
    in.uidLow = l.m_nUidLow;
    in.rank = l.m_nRank;
    in.textPos = l.m_cTextPos;
    in.noMask = l.m_cNoMask;
    in.value10 = l.m_nPoiValue10;
    in.timeId = l.m_nTimeId;
    in.intervene = l.m_nIntervene;
    in.ugc = l.m_bUgc;
    in.value25 = l.m_nPoiValue25;
    in.value27 = l.m_nPoiValue27;
    in.value29 = l.m_nPoiValue29;
    const int length = l.m_strName.GetLength();
    in.nameLength = length <= LabelInputs::kNameUnits ? length : -1;
    if (length > 0 && length <= LabelInputs::kNameUnits)
        std::memcpy(in.name, l.m_strName.GetCStr(), sizeof(unsigned short) * static_cast<size_t>(length));
    const PoiTagMessage* tag = FirstTag(l, sceneAttr);
    in.tagFound = tag != nullptr;
    in.tagStyle = tag != nullptr ? tag->style : 0;
    in.tagText = tag != nullptr ? tag->text : CVString();
    const PoiScene_attr* attr = FirstAttr(l, sceneAttr);
    in.attrFound = attr != nullptr;
    in.attr = attr != nullptr ? *attr : PoiScene_attr();
}

// Whether the label's name is name, kept short in in.
bool SameName(const CVString& labelName, const LabelInputs& in, const CVString& name) {
    if (in.nameLength < 0) return name == labelName;
    const int n = labelName.GetLength();
    return n == in.nameLength && (n == 0 || std::memcmp(in.name, labelName.GetCStr(), sizeof(unsigned short) * static_cast<size_t>(n)) == 0);
}

// Whether label still has the inputs in and the name read with sceneAttr.
bool SameInputs(const CZVDBGeoMPointLable& label, int sceneAttr, const LabelInputs& in, const CVString& name) {
    if (!SameOwnValues(label, in) || !SameName(label.m_strName, in, name)) return false;
    const PoiTagMessage* tag = FirstTag(label, sceneAttr);
    if ((tag != nullptr) != in.tagFound ||
        (tag != nullptr && (tag->style != in.tagStyle || tag->text != in.tagText)))
        return false;
    const PoiScene_attr* attr = FirstAttr(label, sceneAttr);
    return (attr != nullptr) == in.attrFound && (attr == nullptr || SameAttr(*attr, in.attr));
}

}  // namespace

bool CPOIData::LabelInView(const PassFacts& facts, const CMapStatus& status, const CZVDBGeoMPointLable& label,
                           _VPointF2& point) {
    const _tavmo_vi::RenderCamera* camera = facts.camera;
    return camera != nullptr && ProjectWith(*camera, status, label.m_nX, label.m_nY, point) &&
           (facts.flat || ScaleWith(*camera, status, point)) && facts.area.Holds(point);
}

void CPOIData::CalculatePOINew(CPOIData* previous, CZVDBGeoObj* object, CIntervePOIManager* manager,
                               CMapStatus& status, EMAPSTYLE style, int pass, int checkIntervention) {
    auto* label = dynamic_cast<CZVDBGeoMPointLable*>(object);
    if (label == nullptr) return;
    if (m_pass == nullptr) {
        const PassScope facts(this, status);
        return CalculatePOINew(previous, object, manager, status, style, pass, checkIntervention);
    }
    const PassFacts& facts = *m_pass;
    const int level = facts.level;
    const EMAPSCENE scene = facts.scene;
    // Whether the label is checked against records (the manager changes
    // only after they are looked at below).
    const bool records = checkIntervention && manager != nullptr && !manager->IsEmpty();
    // Without intervention records the label's own point decides its
    // visibility: a label outside the laid-out area is left before its
    // values are copied.
    const bool recorded = manager != nullptr && (static_cast<int>(label->m_nIntervene) > 0 || records);
    _VPointF2 point{0.0f, 0.0f};
    if (!recorded && !LabelInView(facts, status, *label, point)) return;
    // The label's lasting note: the values worked out from the label serve
    // while the label's inputs stay; without a note, a mark of their own.
    LabelNote* note = NoteAt(*label);
    std::unique_ptr<sPOIMark> own;
    sPOIMark* local = nullptr;
    if (note != nullptr) {
        local = &note->local;
        if (!note->facts || note->factsStreet != m_isOpenStreet ||
            !SameInputs(*label, facts.sceneAttr, note->inputs, note->local.text)) {
            // Label values start from a fresh mark, as for a label met the first time.
            note->local.~sPOIMark();
            new (&note->local) sPOIMark();
            SetPOIMarkVale(local, label, facts.sceneAttr);
            ReadInputs(*label, facts.sceneAttr, note->inputs);
            note->factsStreet = m_isOpenStreet;
            note->facts = true;
            ++note->factsSerial;
        }
    } else {
        own.reset(new (std::nothrow) sPOIMark);
        if (!own) return;
        local = own.get();
        SetPOIMarkVale(local, label, facts.sceneAttr);
    }
    local->level = static_cast<unsigned char>(level);

    if (records && label->m_nIntervene == 0) {
        // A change record takes the values over: kept values are then looked up in a copy.
        if (note != nullptr && manager->Rewrites(*local)) {
            own.reset(new (std::nothrow) sPOIMark(*local));
            if (!own) return;
            local = own.get();
        }
        int found = 0;
        manager->GetIntervePOIData(local, found);
        if (found) return;
        // A changed POI took over the values (its type is never 0): it keys no note.
        if (local->interveneType != 0) note = nullptr;
    }
    if (manager != nullptr && static_cast<int>(label->m_nIntervene) > 0) {
        manager->SetIntervePOIData(local);
        return;
    }
    if (recorded && (!ProjectLabel(status, local->position.x, local->position.y, point) ||
                     !ScaleVisible(status, point) || !InLayoutArea(status, point)))
        return;
    if (label->m_bAoi) {
        CalculateAOI(label, status, style);
        return;
    }
    const int tp = label->m_cTextPos == 1 || label->m_cTextPos == 3 ? label->m_cTextPos : 0;
    std::optional<CVString> made;  // the key when no note keys the label
    const CVString* key = nullptr;
    size_t hash = 0;
    if (note == nullptr) {
        made.emplace(LayoutKey(*local, style, "textPos", tp));
        key = &*made;
        hash = CVMapStringToPtr::Hash(*made);
    } else {
        // Checked afresh unless the kept values are the ones the key was
        // checked with and the style and text position stay.
        if (!note->keyed || note->keyedSerial != note->factsSerial || note->style != static_cast<int>(style) ||
            note->textPos != tp) {
            Keyed(*note, *local, style, tp);
            note->keyedSerial = note->factsSerial;
        }
        key = &note->key;
        hash = note->keyHash;
    }
    // The inheriting pass places only what the previous layout showed: most
    // labels leave on that look-up alone.
    void* shown = nullptr;
    if (pass == 0 && (previous == nullptr || previous->m_mapPoiShown.IsEmpty() ||
                      !previous->m_mapPoiShown.Lookup(*key, hash, shown)))
        return;
    if (note != nullptr && pass != 0 && label->m_pPopViewTemplete == nullptr &&
        StillRefused(*note, *local, status, point, label->m_cTextPosAlt, level, scene))
        return;
    if (HasKey(m_mapPoiShown, *key, hash) || HasKey(m_mapPoiDefeated, *key, hash)) return;
    PlaceMark(previous, *local, label, status, point, *key, hash, pass != 0, label->m_cTextPosAlt, level, scene,
              note, static_cast<const sPOIMark*>(shown));
}

void CPOIData::TakeNotes(CPOIData* previous) {
    // Every label asks the shown maps, and most miss: a quarter load leaves
    // most of them on an empty bucket.
    const int showing = previous != nullptr ? previous->m_mapPoiShown.GetCount() : 0;
    SpreadFor(m_mapPoiShown, std::max(showing, m_mapPoiShown.GetCount()));
    SpreadFor(m_mapPoiDefeated, m_mapPoiDefeated.GetCount());
    if (previous == nullptr || previous == this) return;
    poilayer::TakeMemo(m_notes, previous->m_notes);
}

CPOIData::LabelNote* CPOIData::NoteAt(const CZVDBGeoMPointLable& label) {
    if (!m_notes) {
        m_notes.reset(new (std::nothrow) LabelNotes);
        if (!m_notes) return nullptr;
    }
    LabelNotes& notes = *m_notes;
    LabelNote* note = nullptr;
    try {
        note = &notes.byLabel[NoteKey::Of(label)];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    notes.Meet(*note);
    return note;
}

void CPOIData::Keyed(LabelNote& note, const sPOIMark& local, EMAPSTYLE style, int textPos) {
    if (note.keyed && note.x == local.position.x && note.y == local.position.y &&
        note.style == static_cast<int>(style) && note.extraIconStyleId == local.extraIconStyleId &&
        note.extraIconPos == local.extraIconPos && note.textPos == textPos && note.text == local.text)
        return;
    note.x = local.position.x;
    note.y = local.position.y;
    note.style = static_cast<int>(style);
    note.extraIconStyleId = local.extraIconStyleId;
    note.extraIconPos = local.extraIconPos;
    note.textPos = textPos;
    note.text = local.text;
    note.key = LayoutKey(local, style, "textPos", textPos);
    note.keyHash = CVMapStringToPtr::Hash(note.key);
    note.keyed = true;
}

void CPOIData::CalculateInterAddPOI(CPOIData* previous, sPOIMark* interveneMark, CMapStatus& status,
                                    EMAPSTYLE style, int pass) {
    if (interveneMark == nullptr || !CameraOf(m_pOwnerLayer)) return;
    const int level = RoundHalfAway(status.level);
    const EMAPSCENE scene = LayoutScene();
    _VPointF2 point{0.0f, 0.0f};
    if (!ProjectLabel(status, interveneMark->position.x, interveneMark->position.y, point)) return;
    if (!ScaleVisible(status, point) || !InLayoutArea(status, point)) return;
    const CVString key = LayoutKey(*interveneMark, style, "interPos", static_cast<int>(interveneMark->textPos));
    const size_t hash = CVMapStringToPtr::Hash(key);
    if (HasKey(m_mapPoiShown, key, hash) || HasKey(m_mapPoiDefeated, key, hash)) return;
    sPOIMark local = *interveneMark;
    local.level = static_cast<unsigned char>(level);
    PlaceMark(previous, local, nullptr, status, point, key, hash, pass != 0 || interveneMark->forceShow != 0,
              static_cast<unsigned char>(interveneMark->textPos), level, scene, nullptr);
}

void CPOIData::KeepViewFlags(CPOIData* previous, sPOIMark* mark, const CMapStatus& status) const {
    const bool sameAngles = std::fabs(m_fRotation - previous->m_fRotation) <= kSameAngle &&
                            std::fabs(m_fOverlooking - previous->m_fOverlooking) <= kSameAngle;
    bool kept = sameAngles;
    if (kept && std::fabs(m_fOverlooking) > kSameAngle) {
        std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
        float ox = 0.0f, oy = 0.0f, cx = 0.0f, cy = 0.0f;
        kept = camera && ProjectToScreen(*camera, 0.0f, 0.0f, 0.0f, ox, oy) &&
               ProjectToScreen(*camera, static_cast<float>(mark->layoutCentre.x - status.centerX),
                                    static_cast<float>(mark->layoutCentre.y - status.centerY), 0.0f, cx, cy) &&
               std::fabs(cy - oy) <= kKeepViewRows;
    }
    if (kept) {
        mark->flags = sPOIMark::FLAG_VIEW_KEPT | sPOIMark::FLAG_PLACED;
    } else {
        mark->flags &= ~static_cast<unsigned int>(sPOIMark::FLAG_VIEW_KEPT);
    }
}

void CPOIData::PlaceMark(CPOIData* previous, const sPOIMark& local, const CZVDBGeoMPointLable* label,
                         CMapStatus& status, _VPointF2& point, const CVString& key, size_t hash, bool create,
                         unsigned char anchorTextPos, int level, EMAPSCENE scene, LabelNote* note,
                         const sPOIMark* shown) {
    const unsigned int lv = static_cast<unsigned int>(level);
    // The inheriting pass looks for the previous mark before any style.
    const sPOIMark* before = shown;
    if (!create && before == nullptr) {
        void* value = nullptr;
        if (previous == nullptr || !previous->m_mapPoiShown.Lookup(key, hash, value) || value == nullptr) return;
        before = static_cast<const sPOIMark*>(value);
    }
    // The mark's style records, the font only for a mark with a name.
    auto* icon = static_cast<tagMapDisIconStyle*>(Style(local.styleId, lv, MAPDIS_ICON, scene));
    auto* gif = static_cast<tagMapDisGifStyle*>(Style(local.styleId, lv, MAPDIS_GIF, scene));
    const bool named = create ? !local.text.IsEmpty() : !before->text.IsEmpty();
    auto* namedFont = named ? static_cast<tagMapDisFontStyle*>(Style(local.styleId, lv, MAPDIS_FONT, scene)) : nullptr;
    tagMapDisFontStyle* font = nullptr;
    sPOIMark* mark = nullptr;

    if (create) {
        mark = VNEW(sPOIMark);
        if (mark == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory for a mark");
            return;
        }
        mark->styleId = local.styleId;
        mark->level = local.level;
        mark->position = local.position;
        mark->uid0 = local.uid0;
        mark->uid1 = local.uid1;
        mark->rank = local.rank;
        mark->clickable = local.clickable;
        mark->objectWord = local.objectWord;
        mark->text = local.text;
        mark->noMask = local.noMask;
        mark->textPos = local.textPos;
        mark->tagStyleId = local.tagStyleId;
        mark->tagText = local.tagText;
        mark->iconAlign = local.iconAlign;
        mark->extraValue = local.extraValue;
        mark->tapMessage = local.tapMessage;
        mark->extraIconStyleId = local.extraIconStyleId;
        mark->extraIconPos = local.extraIconPos;
        mark->streetKind = local.streetKind;
        mark->iconMargin = 4;
        mark->textMargin = 4;
        mark->isSimpleText = _tavmo_vi::vi_map::CTextRenderer::isSimpleText(mark->text) ? 1 : 0;
        mark->alpha = PtInWinBound(status, static_cast<float>(mark->position.x),
                                   static_cast<float>(mark->position.y))
                          ? 0.0f
                          : 1.0f;
        if (icon == nullptr && gif != nullptr) mark->isGif = 1;
        if (!mark->text.IsEmpty()) font = namedFont;
        if (label != nullptr && label->m_pPopViewTemplete != nullptr) BuildPOIMarkXmlPopup(mark, label);
    } else {
        if (!before->text.IsEmpty()) font = namedFont;
        // The keys decide only across a level change (CanInherit): a mark of
        // another style is never inherited, one at the same level always.
        if (before->styleId != local.styleId) return;
        if (static_cast<int>(before->level) != level) {
            CVString iconKey, textKey, tagIconKey, extraIconKey, tagTextKey;
            if (icon != nullptr) {
                iconKey = icon->GetKey(nullptr);
            } else if (gif != nullptr) {
                iconKey = gif->GetKey();
            }
            if (font != nullptr) textKey = font->GetKey(static_cast<const unsigned short*>(local.text));
            if (auto* s = static_cast<tagMapDisIconStyle*>(Style(local.tagStyleId, lv, MAPDIS_ICON, scene)))
                tagIconKey = s->GetKey(nullptr);
            if (auto* s = static_cast<tagMapDisIconStyle*>(Style(local.extraIconStyleId, lv, MAPDIS_ICON, scene)))
                extraIconKey = s->GetKey(nullptr);
            if (!before->tagText.IsEmpty() && local.tagStyleId != 0) {
                if (auto* s = static_cast<tagMapDisFontStyle*>(Style(local.tagStyleId, lv, MAPDIS_FONT, scene)))
                    tagTextKey = s->GetKey(static_cast<const unsigned short*>(local.tagText));
            }
            if (!CanInherit(before, local.styleId, level, textKey, iconKey, tagTextKey, tagIconKey, extraIconKey))
                return;
        }

        mark = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__, *before);  // keys copied; AddPOI takes this copy's references
        if (mark == nullptr) {
            CVLog::Log(kLogError, "POI layout: no memory for a mark");
            return;
        }
        if (icon == nullptr && gif != nullptr) mark->isGif = 1;
        KeepViewFlags(previous, mark, status);
        mark->styleId = local.styleId;
        mark->level = local.level;
        mark->uid0 = local.uid0;
        mark->uid1 = local.uid1;
        mark->rank = local.rank;
        mark->clickable = local.clickable;
        mark->objectWord = local.objectWord;
        mark->noMask = local.noMask;
        mark->tagStyleId = local.tagStyleId;
        mark->iconAlign = local.iconAlign;
        mark->extraValue = local.extraValue;
        mark->tapMessage = local.tapMessage;
        mark->extraIconStyleId = local.extraIconStyleId;
        mark->extraIconPos = local.extraIconPos;
        mark->streetKind = local.streetKind;
        if (icon != nullptr && icon->fScale != mark->iconScale) mark->iconScale = icon->fScale;
        if (gif != nullptr && gif->fScale != mark->iconScale) mark->iconScale = gif->fScale;
        if (label != nullptr && label->m_pPopViewTemplete != nullptr) {
            const bool rebuild = !mark->popupView ||
                                 mark->popupView->GetTemplateName() != label->m_pPopViewTemplete->m_strTempleteName;
            if (rebuild) {
                BuildPOIMarkXmlPopup(mark, label);
            } else {
                SetPOIMarkXmlPopup(mark, label);
            }
        }
    }

    // Only a label's new mark keeps a refusal (a popup's box may change).
    if (!create || label == nullptr || label->m_pPopViewTemplete != nullptr || mark->flags != 0 ||
        (note != nullptr && &local != &note->local))
        note = nullptr;
    if (note != nullptr) {
        note->refusal.stands = false;
        m_noting = note;
    }
    const int added = AddPOI(status, point, mark, anchorTextPos, icon, font, gif, key, scene, 0, mark->styleId);
    m_noting = nullptr;
    if (note != nullptr && note->refusal.stands) {
        Refusal& r = note->refusal;
        r.serial = note->factsSerial;
        r.anchorTextPos = anchorTextPos;
        r.level = level;
        r.truncated = static_cast<unsigned int>(std::max(0.0f, status.level));
        r.scene = scene;
        r.styles = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
    }
    if (!added) {
        _tavmo_vi::VDelete(mark);
        return;
    }
    if ((mark->flags & sPOIMark::FLAG_VIEW_KEPT) == 0)
        mark->layoutCentre = _VPointF2{static_cast<float>(status.centerX), static_cast<float>(status.centerY)};
}

}  // namespace _tavmo_framework
