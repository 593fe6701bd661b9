#include "app/base/common/VBaseServices.h"

#include "app/base/common/VNetworkDetect.h"
#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "app/comserver/VComServer.h"

namespace _tavmo_framework {

int RegisterBaseServices() {
    const struct {
        const char* classId;
        VComFactoryFn factory;
    } services[] = {
        {kCommonMemCacheClassId, &IVCommonMemCacheFactory::CreateInstance},
        {kHttpClientPoolClassId, &IVHttpClientPoolFactory::CreateInstance},
        {kNetworkDetectClassId, &IVNetworkDetectFactory::CreateInstance},
        {kDataStorageFileClassId, &IVDataStorageFactory::CreateInstance},
        {kDataStorageSqliteClassId, &IVDataStorageFactory::CreateInstance},
        {kLongLinkClassId, &IVLongLinkFactory::CreateInstance},
        {kLogStatisticsClassId, &IVLogFactory::CreateInstance},
    };
    int accepted = 0;
    for (const auto& s : services) {
        if (CVComServer::ComRegist(CVString(s.classId), s.factory) == _tavmo_vi::V_S_OK) ++accepted;
    }
    return accepted;
}

}  // namespace _tavmo_framework
