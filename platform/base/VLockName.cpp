// Name overloads that take a CVString (kept apart so the locks link without it).
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

int CVMutex::Create(const CVString& name, int flag) {
    return Create(static_cast<const unsigned short*>(name), flag);
}

}  // namespace _tavmo_vi
