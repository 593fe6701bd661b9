// The distance and time texts of the car label callouts.
#pragma once

#include "vi/vos/VString.h"

namespace carlabel {
// Up to 999 whole metres followed by "米", from 1000 on kilometres with one
// decimal followed by "公里".
CVString FormatDistance(int metres);
// time in hundredths of a second, as whole minutes (at least 1) followed by
// "分钟", from 60 minutes on as hours with one decimal followed by "小时".
CVString FormatTime(int time);
}  // namespace carlabel
