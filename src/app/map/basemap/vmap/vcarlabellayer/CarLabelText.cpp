#include "app/map/basemap/vmap/vcarlabellayer/CarLabelText.h"

#include <cstdio>

namespace carlabel {

CVString FormatDistance(int metres) {
    char text[48];
    if (metres <= 999)
        std::snprintf(text, sizeof(text), "%d米", metres);
    else
        std::snprintf(text, sizeof(text), "%.1f公里", metres / 1000.0);
    return CVString(text);
}

CVString FormatTime(int time) {
    int minutes = time / 6000;
    if (minutes <= 0) minutes = 1;
    char text[48];
    if (minutes < 60)
        std::snprintf(text, sizeof(text), "%d分钟", minutes);
    else
        std::snprintf(text, sizeof(text), "%.1f小时", minutes / 60.0);
    return CVString(text);
}

}  // namespace carlabel
