// The flat API of the walk-end uploads: the walk record with the two texts
// kept after it (the server time and the private cipher of the last
// finished record), the operation signatures and integral uploads, the
// track-upload parameter text and two signing pass-throughs.
//
// Handles are guidance handles (NL_Guidance_Create). Threads: host threads;
// the kept texts are guarded by a leaf lock of their own.
#pragma once

#include "app/comserver/VIntegralInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// 0 for a null handle. Start empties the kept texts; Stop keeps the
// control's private cipher and server time, then stops the record.
int NL_Guidance_StartWalkRecord(void* h, CVString name);
int NL_Guidance_StopWalkRecord(void* h);
// text = the recorder's upload parameters as "key=value&..." text, url = the
// trajectory endpoint ("" without a usable host), recordPath = the
// parameters' "recordPath" when present. Nothing for a null handle.
void NL_Guidance_GetUploadRecordParamString(void* h, CVString& url, CVString& recordPath, CVString& text);

// The control's GetOperationDataSignDes; 0 for a null handle.
int NL_Guidance_GetOperationDataSignDes(void* h, CVBundle& b, CVString& sign, CVString& des);
int NL_Guidance_GetNormalWalkSignDes(void* h, CVBundle& b, CVString& sign, CVString& des);
// 0 for a null handle or component.
int NL_Guidance_UploadWalkNavIntegral(void* h, IVIntegralInterface* component, CVString& text, CVBundle& b);

// After the walk: signs a copy of b with "rptime" and "keycontent" of the
// last finished record set. 1, or 0 with the outputs untouched.
int NL_GetOperationDataSignDes(const CVBundle& b, CVString& sign, CVString& des);
// After the walk: a copy of b with "keycontent" and "rptime" of the last
// finished record, "zquss" (userKey when b has none), "reqid" (also stored
// in reqid) to the component at the operation base + "navi/save". 0 for a
// null component or without a usable base (the component is not asked),
// else the component's result.
int NL_UploadOperationIntegral(IVIntegralInterface* component, unsigned unused, const CVString& userKey,
                               const CVBundle& b, unsigned& reqid);

int NL_DesAndBase64EncodeWithDefaultKey(const CVString& text, CVString& out);
int NL_GetSignDes(const CVString& text, const CVString& key, const CVString& desKey, CVString& sign, CVString& des);

}  // namespace walk_navi
