// A POI mark's textures, masking and storage (AddPOI), the text re-keying
// after masking, and the postponed mask pass over marks stored unmasked.
//
// Reference rule kept here: after AttachTextures every non-empty key of the
// mark holds exactly one reference; a key whose texture could not be had is
// emptied, so a refused mark gives back exactly what it took.
#include <algorithm>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr unsigned char kNoAnchor = 255;

// A texture under key: a fresh key when the mark has none, else its own.
// Fresh attachments take one reference; with reuse an existing key's held
// reference serves. held tells whether key holds a reference afterwards.
// fresh() makes the fresh key; it is called only when key is empty.
template <class Fresh>
ImageTextrueRes* Attach(CBaseLayer* layer, sMarkText& key, const Fresh& fresh, tagMapDisStyle* style,
                        const CVString* text, EMAPSCENE scene, bool reuse, bool& held) {
    ImageEntryRef ref;
    if (key.IsEmpty()) {
        CVString made = fresh();
        ImageTextrueRes* res = layer->AddTextrueToGroup(made, style, text, scene, &ref);
        if (res != nullptr) {
            key = std::move(made);
            key.NoteEntry(ref);
            held = true;
        }
        return res;
    }
    if (reuse) {
        held = true;
        return layer->GetImageFromGroup(key);
    }
    // A key copied from another mark may still name its entry (not once the
    // entry left the group: then the group is not asked through it).
    ref = key.Entry();
    if (!layer->MayStillName(ref)) ref = ImageEntryRef();
    ImageTextrueRes* res = layer->AddTextrueToGroup(key, style, text, scene, &ref);
    key.NoteEntry(ref);
    held = res != nullptr;
    return res;
}

int SignedByte(uint8_t b) { return static_cast<int>(static_cast<int8_t>(b)); }

void NineInsets(const tagMapDisIconStyle& icon, int nine[4]) {
    nine[0] = SignedByte(icon.nNine1);
    nine[1] = SignedByte(icon.nNine2);
    nine[2] = SignedByte(icon.nNine3);
    nine[3] = SignedByte(icon.nNine4);
}

// The one box of a nine-grid icon with its text inside.
void NineGridBox(const ImageTextrueRes& icon, const ImageTextrueRes& text, const int nine[4], ImageTextrueRes& out) {
    const int w = static_cast<int>(text.width + icon.width) + nine[0] - nine[1];
    const int h = static_cast<int>(text.height + icon.height) + nine[2] - nine[3];
    out.width = static_cast<unsigned int>(std::max(0, w));
    out.height = static_cast<unsigned int>(std::max(0, h));
}

}  // namespace

bool CPOIData::AttachTextures(sPOIMark* mark, const MarkStyles& styles, EMAPSCENE scene, bool reuse,
                              MarkTextures& out) {
    CBaseLayer* layer = m_pOwnerLayer;
    out = MarkTextures();
    // Keys copied from another mark hold nothing until attached here.
    bool held[5] = {reuse, reuse, reuse, reuse, reuse};  // icon, text, tag icon, tag text, extra icon
    bool ok = true;
    if (styles.icon != nullptr) {
        if (mark->iconKey.IsEmpty()) {
            mark->iconScale = styles.icon->fScale;
            mark->iconMargin = static_cast<unsigned short>(styles.icon->nValue7);
        }
        out.icon = Attach(layer, mark->iconKey, [&] { return styles.icon->GetKey(nullptr); }, styles.icon, nullptr, scene, reuse,
                          held[0]);
        mark->iconAlign = static_cast<_EIconAlignType>(styles.icon->nValue10);
    }
    if (styles.gif != nullptr && !reuse) {
        // An icon style's texture, when taken, stands for the GIF as well.
        if (!held[0]) {
            if (mark->iconKey.IsEmpty()) mark->iconScale = styles.gif->fScale;
            out.icon = Attach(layer, mark->iconKey, [&] { return styles.gif->GetKey(); }, styles.gif, nullptr, scene, false, held[0]);
        }
        IVStyleInterface* style = layer->GetStyle();
        mark->gifLoader = style != nullptr ? style->GetGifLoader(styles.gif->strImage, scene) : nullptr;
        if (!mark->gifLoader && styles.icon == nullptr) {
            CVLog::Log(kLogWarn, "POI layout: GIF icon without its frames");
            ok = false;
        }
    }
    if (styles.font != nullptr) {
        if (mark->textKey.IsEmpty()) mark->textMargin = static_cast<unsigned short>(styles.font->nValue9);
        out.text = Attach(layer, mark->textKey, [&] { return ComplexTextKey(*styles.font, *mark); }, styles.font, &mark->text.Get(), scene,
                          reuse, held[1]);
    }
    if (mark->extraIconStyleId != 0 && styles.extraIcon != nullptr) {
        out.extraIcon = Attach(layer, mark->extraIconKey, [&] { return styles.extraIcon->GetKey(nullptr); }, styles.extraIcon,
                               nullptr, scene, reuse, held[4]);
    }
    if (mark->tagStyleId != 0) {
        if (styles.tagIcon != nullptr) {
            out.tagIcon = Attach(layer, mark->tagIconKey, [&] { return styles.tagIcon->GetKey(nullptr); }, styles.tagIcon, nullptr,
                                 scene, reuse, held[2]);
        }
        if (styles.tagFont != nullptr && !mark->tagText.IsEmpty()) {
            out.tagText = Attach(layer, mark->tagTextKey,
                                 [&] { return styles.tagFont->GetKey(static_cast<const unsigned short*>(mark->tagText)); },
                                 styles.tagFont, &mark->tagText.Get(), scene, reuse, held[3]);
        }
    }
    sMarkText* keys[5] = {&mark->iconKey, &mark->textKey, &mark->tagIconKey, &mark->tagTextKey, &mark->extraIconKey};
    for (int i = 0; i < 5; ++i)
        if (!held[i] && !keys[i]->IsEmpty()) keys[i]->Empty();
    return ok;
}

int CPOIData::MaskPlaced(CMapStatus& status, _VPointF2& point, sPOIMark* mark, const MarkStyles& styles,
                         const MarkTextures& tex, unsigned char anchorTextPos, const CVString& key, int needsTest,
                         unsigned int styleId, EMAPSCENE scene) {
    const bool nineGrid = styles.icon != nullptr && tex.icon != nullptr && tex.text != nullptr &&
                          styles.icon->bNinePatch != 0;
    int placed = 0;
    if (nineGrid) {
        // The text sits inside the stretched icon: one box stands for both.
        ImageTextrueRes combined;
        int nine[4];
        NineInsets(*styles.icon, nine);
        NineGridBox(*tex.icon, *tex.text, nine, combined);
        if (anchorTextPos != kNoAnchor && (mark->flags & sPOIMark::FLAG_VIEW_KEPT) == 0)
            mark->textPos = static_cast<EPOIPOS>(anchorTextPos);
        placed = POIMask(status, point, mark, &combined, nullptr, tex.tagIcon, tex.tagText, key, needsTest, styleId);
    } else {
        placed = POIMask(status, point, mark, tex.icon, tex.text, tex.tagIcon, tex.tagText, key, needsTest, styleId);
    }
    if (!placed) return 0;
    mark->flags = (mark->flags | sPOIMark::FLAG_PLACED) & ~static_cast<unsigned int>(sPOIMark::FLAG_DEFEATED);
    const size_t hash = CVMapStringToPtr::Hash(key);
    mark->keyHash = hash;
    if (!m_mapPoiShown.SetAt(key, hash, mark)) {
        CVLog::Log(kLogError, "POI layout: no memory to store a mark");
        return 0;
    }
    // (Only a name not of simple text can be re-keyed.)
    if (!nineGrid && styles.font != nullptr && !mark->isSimpleText) RemoveUnsedPoiKey(mark, styles.font, scene);
    return 1;
}

void CPOIData::DropMark(sPOIMark* mark) {
    if (mark == nullptr) return;
    ReleaseMarkRefs(*mark, true);
    _tavmo_vi::VDelete(mark);
}

int CPOIData::AddPOI(CMapStatus& status, _VPointF2& screenPoint, sPOIMark* mark, unsigned char anchorTextPos,
                     tagMapDisIconStyle* icon, tagMapDisFontStyle* font, tagMapDisGifStyle* gif, const CVString& key,
                     EMAPSCENE scene, int, unsigned int styleId) {
    if (mark == nullptr || m_pOwnerLayer == nullptr) return 0;
    const unsigned int truncated = static_cast<unsigned int>(std::max(0.0f, status.level));
    MarkStyles styles;
    styles.icon = icon;
    styles.font = font;
    styles.gif = gif;
    if (mark->extraIconStyleId != 0)
        styles.extraIcon = static_cast<tagMapDisIconStyle*>(Style(mark->extraIconStyleId, truncated, MAPDIS_ICON, scene));
    if (mark->tagStyleId != 0) {
        styles.tagIcon = static_cast<tagMapDisIconStyle*>(Style(mark->tagStyleId, truncated, MAPDIS_ICON, scene));
        styles.tagFont = static_cast<tagMapDisFontStyle*>(Style(mark->tagStyleId, truncated, MAPDIS_FONT, scene));
    }
    MarkTextures tex;
    if (!AttachTextures(mark, styles, scene, false, tex)) {
        ReleaseMarkRefs(*mark, true);
        return 0;
    }
    if (mark->noMask || m_nPostposeMask != 0) {
        mark->keyHash = CVMapStringToPtr::Hash(key);
        if (m_mapPoiShown.SetAt(key, mark->keyHash, mark)) return 1;
        CVLog::Log(kLogError, "POI layout: no memory to store a mark");
        ReleaseMarkRefs(*mark, true);
        return 0;
    }
    const unsigned int both = sPOIMark::FLAG_VIEW_KEPT | sPOIMark::FLAG_PLACED;
    const int needsTest = (mark->flags & both) != both ? 1 : 0;
    if (MaskPlaced(status, screenPoint, mark, styles, tex, anchorTextPos, key, needsTest, styleId, scene)) return 1;
    // The references go back first: a refusal kept takes the keys alone.
    ReleaseMarkRefs(*mark, false);
    if (m_noting != nullptr) NoteRefusal(*mark, styles, tex);
    for (sMarkText* k : {&mark->textKey, &mark->iconKey, &mark->tagIconKey, &mark->tagTextKey, &mark->extraIconKey})
        k->Empty();
    return 0;
}

void CPOIData::NoteRefusal(sPOIMark& mark, const MarkStyles& styles, const MarkTextures& tex) {
    // Only a refusal every texture of the mark took part in is kept: a
    // texture that could not be had may be had later.
    const bool complete = (tex.icon != nullptr || (styles.icon == nullptr && styles.gif == nullptr)) &&
                          (tex.text != nullptr || styles.font == nullptr) &&
                          (tex.tagIcon != nullptr || mark.tagStyleId == 0 || styles.tagIcon == nullptr) &&
                          (tex.tagText != nullptr || mark.tagStyleId == 0 || styles.tagFont == nullptr ||
                           mark.tagText.IsEmpty());
    if (!complete || mark.popupView) return;
    Refusal& r = m_noting->refusal;
    sMarkText* keys[4] = {&mark.iconKey, &mark.textKey, &mark.tagIconKey, &mark.tagTextKey};
    for (int i = 0; i < 4; ++i) r.keys[i] = std::move(*keys[i]);
    r.shape = ShapeOf(mark);
    r.nineGrid = styles.icon != nullptr && tex.icon != nullptr && tex.text != nullptr && styles.icon->bNinePatch != 0;
    if (r.nineGrid) NineInsets(*styles.icon, r.nine);
    r.sized = false;
    r.stands = true;
}

bool CPOIData::StillRefused(LabelNote& note, const sPOIMark& local, const CMapStatus& status, _VPointF2 point,
                            unsigned char anchorTextPos, int level, EMAPSCENE scene) {
    Refusal& r = note.refusal;
    if (!r.stands || &local != &note.local || r.serial != note.factsSerial || local.noMask ||
        m_nPostposeMask != 0 || m_pOwnerLayer == nullptr)
        return false;
    const unsigned int truncated = static_cast<unsigned int>(std::max(0.0f, status.level));
    if (r.anchorTextPos != anchorTextPos || r.level != level || r.truncated != truncated || r.scene != scene ||
        r.styles != m_pOwnerLayer->GetStyle())
        return false;
    // The sizes are read again once a texture under the keys left the group
    // or changed size.
    const bool kept = r.sized && (m_pass != nullptr
                                      ? m_pOwnerLayer->ImageSizesKept(m_pass->sizeMoves, &r.sizeEpoch, r.hashes, 4)
                                      : m_pOwnerLayer->ImageSizesKept(&r.sizeEpoch, r.hashes, 4));
    if (!kept) {
        const unsigned int epoch = m_pOwnerLayer->ImageSizeEpoch();
        const CVString* keys[4] = {&r.keys[0].Get(), &r.keys[1].Get(), &r.keys[2].Get(), &r.keys[3].Get()};
        r.sized = m_pOwnerLayer->ImageSizes(keys, 4, r.sizes, r.hashes);
        r.sizeEpoch = epoch;
        if (!r.sized) {
            r.stands = false;
            return false;
        }
    }
    ImageTextrueRes stand[5];
    const ImageTextrueRes* tex[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4; ++i) {
        if (r.keys[i].IsEmpty()) continue;
        stand[i].width = r.sizes[2 * i];
        stand[i].height = r.sizes[2 * i + 1];
        tex[i] = &stand[i];
    }
    if (r.nineGrid) {
        if (tex[0] == nullptr || tex[1] == nullptr) return false;
        NineGridBox(*tex[0], *tex[1], r.nine, stand[4]);
        tex[0] = &stand[4];
        tex[1] = nullptr;
    }
    MaskBox box;
    if (!MaskBoxOf(status, point, r.shape, tex[0], tex[1], tex[2], tex[3], box)) return true;
    CMapPoiOwner* owner = nullptr;
    unsigned int flags = 0;
    MaskRules(local.rank, 1, 0, owner, flags);
    return m_LoaderMask.Admits(box.rect, local.rank, 1, owner, flags, local.styleId) == 0;
}

void CPOIData::RemoveUnsedPoiKey(sPOIMark* mark, tagMapDisFontStyle* font, EMAPSCENE scene) {
    if (mark == nullptr || font == nullptr || mark->isSimpleText || m_pOwnerLayer == nullptr) return;
    const CVString fresh = ComplexTextKey(*font, *mark);
    if (fresh == mark->textKey) return;
    // The old key is given back only once the new one holds its texture.
    ImageEntryRef ref;
    if (m_pOwnerLayer->AddTextrueToGroup(fresh, font, &mark->text.Get(), scene, &ref) == nullptr) return;
    const CVString old = mark->textKey;
    const ImageEntryRef oldRef = mark->textKey.Entry();
    mark->textKey = fresh;
    mark->textKey.NoteEntry(ref);
    m_pOwnerLayer->ReleaseTextrueFromGroup(old, oldRef);
}

int CPOIData::POIPostposeMask(CMapStatus& status) {
    const EMAPSCENE scene = LayoutScene();
    const unsigned int level = static_cast<unsigned int>(std::max(0, RoundHalfAway(status.level)));
    const unsigned int truncated = static_cast<unsigned int>(std::max(0.0f, status.level));
    // Masking may move other marks to the defeated map: walk a copy of the keys.
    std::vector<CVString> keys;
    POSITION pos = m_mapPoiShown.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_mapPoiShown.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    int all = 1;
    for (const CVString& key : keys) {
        void* value = nullptr;
        if (!m_mapPoiShown.Lookup(key, value) || value == nullptr) continue;
        auto* mark = static_cast<sPOIMark*>(value);
        if (mark->noMask) continue;
        const unsigned int both = sPOIMark::FLAG_VIEW_KEPT | sPOIMark::FLAG_PLACED;
        const bool keptView = (mark->flags & both) == both;
        _VPointF2 point{0.0f, 0.0f};
        if (!ProjectLabel(status, mark->position.x, mark->position.y, point) || !ScaleVisible(status, point)) {
            m_mapPoiShown.RemoveKey(key);
            DropMark(mark);
            all = 0;
            continue;
        }
        MarkStyles styles;
        styles.icon = static_cast<tagMapDisIconStyle*>(Style(mark->styleId, level, MAPDIS_ICON, scene));
        styles.font = static_cast<tagMapDisFontStyle*>(Style(mark->styleId, level, MAPDIS_FONT, scene));
        if (mark->tagStyleId != 0) {
            styles.tagIcon = static_cast<tagMapDisIconStyle*>(Style(mark->tagStyleId, level, MAPDIS_ICON, scene));
            styles.tagFont = static_cast<tagMapDisFontStyle*>(Style(mark->tagStyleId, level, MAPDIS_FONT, scene));
        }
        if (mark->extraIconStyleId != 0)
            styles.extraIcon =
                static_cast<tagMapDisIconStyle*>(Style(mark->extraIconStyleId, truncated, MAPDIS_ICON, scene));
        MarkTextures tex;
        AttachTextures(mark, styles, scene, true, tex);
        if (MaskPlaced(status, point, mark, styles, tex, kNoAnchor, key, keptView ? 0 : 1, mark->styleId, scene))
            continue;
        m_mapPoiShown.RemoveKey(key);
        DropMark(mark);
    }
    return all;
}

}  // namespace _tavmo_framework
