#include "vi/com/util/kdtree/VKDTree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace _tavmo_vi {
namespace {

// Spread of the coordinates along each axis (exact arithmetic): 0 = x larger.
int ChooseAxis(const _VPoint* points, unsigned int n) {
    double sx = 0, sy = 0;
    for (unsigned int i = 0; i < n; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    double mx = sx / n, my = sy / n;
    double vx = 0, vy = 0;
    for (unsigned int i = 0; i < n; ++i) {
        double dx = points[i].x - mx, dy = points[i].y - my;
        vx += dx * dx;
        vy += dy * dy;
    }
    return vx > vy ? 0 : 1;
}

KDTreeNode_t* NewNode() { return static_cast<KDTreeNode_t*>(std::calloc(1, sizeof(KDTreeNode_t))); }

// Builds a child from a copy of count points; null when memory runs out.
KDTreeNode_t* BuildChild(const _VPoint* from, unsigned int count) {
    _VPoint* copy = static_cast<_VPoint*>(std::malloc(sizeof(_VPoint) * count));
    if (!copy) return nullptr;
    std::memcpy(copy, from, sizeof(_VPoint) * count);
    KDTreeNode_t* child = NewNode();
    if (child) BuildKDTree(copy, count, &child);
    std::free(copy);
    return child;
}

}  // namespace

unsigned int Distance(const _VPoint& a, const _VPoint& b) {
    // Exact in integers: squares reach 2^65, so 128-bit; the root starts from a
    // double estimate and is corrected to floor(sqrt).
    unsigned long long dx = static_cast<unsigned long long>(std::llabs(static_cast<long long>(a.x) - b.x));
    unsigned long long dy = static_cast<unsigned long long>(std::llabs(static_cast<long long>(a.y) - b.y));
    unsigned __int128 sq = static_cast<unsigned __int128>(dx) * dx + static_cast<unsigned __int128>(dy) * dy;
    unsigned long long r = static_cast<unsigned long long>(std::sqrt(static_cast<long double>(sq)));
    while (static_cast<unsigned __int128>(r) * r > sq) --r;
    while (static_cast<unsigned __int128>(r + 1) * (r + 1) <= sq) ++r;
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(r);
}

bool CmpX(_VPoint a, _VPoint b) { return a.x < b.x; }
bool CmpY(_VPoint a, _VPoint b) { return a.y < b.y; }

void BuildKDTree(_VPoint* points, unsigned int count, KDTreeNode_t** node) {
    if (!node || !*node || count == 0 || !points) return;
    KDTreeNode_t* n = *node;
    n->axis = ChooseAxis(points, count);
    std::sort(points, points + count, n->axis == 0 ? CmpX : CmpY);
    unsigned int m = count / 2;
    n->point = points[m];
    if (count > 1) n->left = BuildChild(points, m);
    if (count - m - 1 > 0) n->right = BuildChild(points + m + 1, count - m - 1);
}

int SearchKDTree(KDTreeNode_t* node, _VPoint& target, _VPoint& nearest, unsigned int& distance) {
    if (!node) return 0;
    nearest = target;
    if (node->point.x == target.x && node->point.y == target.y) {
        nearest = node->point;
        distance = 0;
        return 1;
    }
    if (!node->left && !node->right) {
        nearest = node->point;
        distance = Distance(node->point, target);
        return 0;
    }

    int c = node->axis == 0 ? target.x : target.y;
    int s = node->axis == 0 ? node->point.x : node->point.y;

    // Searches one child; takes its answer when it is better. 1 = exact match.
    auto descend = [&](KDTreeNode_t* child, unsigned int start) -> int {
        if (!child) return 0;
        _VPoint found = target;
        unsigned int d = start;
        int hit = SearchKDTree(child, target, found, d);
        if (d < distance) {
            distance = d;
            nearest = found;
        }
        return hit;
    };

    if (c < s) {
        if (descend(node->left, distance)) return 1;
    } else if (c > s) {
        if (descend(node->right, distance)) return 1;
    } else {
        if (descend(node->left, distance)) return 1;
        if (descend(node->right, distance)) return 1;
    }

    unsigned int d = Distance(node->point, target);
    if (d < distance) {
        distance = d;
        nearest = node->point;
    }

    if (c == s) return 0;  // both sides were searched above
    long long gap = std::llabs(static_cast<long long>(c) - s);
    if (gap >= static_cast<long long>(distance)) return 0;
    return descend(c > s ? node->left : node->right, d);
}

void FreeKDTree(KDTreeNode_t* node) {
    if (!node) return;
    FreeKDTree(node->left);
    FreeKDTree(node->right);
    std::free(node);
}

}  // namespace _tavmo_vi
