#include "app/map/searchengine/ResultAdapter.h"

#include "app/map/searchengine/CommonDetailResult.h"
#include "app/map/searchengine/JsonItemParser.h"
#include "app/map/searchengine/SugBCListResult.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

int ParseByType(int type, cJSON* root, CVBundle& result) {
    switch (type) {
        case EN_APP_RESULT_CURRENT_CITY: return CSugBCListResult::ParseCurrentCityResult(root, result);
        case EN_APP_RESULT_BUSLINE_DETAIL: return CCommonDetailResult::ParseBusLineDetail(root, result);
        case EN_APP_RESULT_POI_RGC_INFO: return CCommonDetailResult::ParsePoiRGCInfo(root, result);
        case EN_APP_RESULT_RGC: return CSugBCListResult::ParseRGCRst(root, result);
        case EN_APP_RESULT_SHORT_URL: return CCommonDetailResult::ParseShortUrl(root, result);
        case EN_APP_RESULT_SUGGESTION: return CSugBCListResult::ParseSuggestRst(root, result);
        case EN_APP_RESULT_LONG_URL: return CCommonDetailResult::ParseLongUrl(root, result);
        case EN_APP_RESULT_POI_BKG_DATA: return CSugBCListResult::ParsePoiBkgDataRst(root, result);
        case EN_APP_RESULT_RECOMMEND_LINK: return CCommonDetailResult::ParseRecommandLinkResult(root, result);
        case EN_APP_RESULT_TOP_LIST: return CSugBCListResult::ParseTopListRst(root, result);
        case EN_APP_RESULT_BC_LIST: return CSugBCListResult::ParseBCListRst(root, result);
        default: return 0;
    }
}

}  // namespace

int CResultAdapter::ParserJsonBufToBundle(const char* buffer, int length, int resultType, CVBundle& result) {
    if (!buffer || length <= 0) return 0;
    int textLength = 0;
    char* text = _tavmo_vi::CVCMMap::Utf8ToAnsic(buffer, length, textLength);
    if (!text) return 0;
    cJSON* root = cJSON_Parse(text, 1);
    int answer = 0;
    if (root) {
        EN_APP_RESULT_TYPE type = static_cast<EN_APP_RESULT_TYPE>(resultType);
        if (CJsonItemParser::GetResultType(root, type) || resultType != EN_APP_RESULT_NONE) {
            result.SetInt(CVString("result_type"), type);
            answer = ParseByType(type, root, result);
        }
        cJSON_Delete(root);
    }
    VFREE(text);
    return answer;
}

}  // namespace _tavmo_framework
