// Two-dimensional KD tree over integer points: build, nearest-point search, free.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

struct KDTreeNode_t {
    int axis;  // 0 splits on x, 1 on y
    _VPoint point;
    KDTreeNode_t* left;   // points before `point` on the axis
    KDTreeNode_t* right;  // points after it
};

// Builds the tree into *node, a zero-filled node from malloc; allocates the
// nodes below it. points is reordered. Parts whose memory cannot be had are
// left out. A null node or a count of 0 does nothing.
void BuildKDTree(_VPoint* points, unsigned int count, KDTreeNode_t** node);
// Nearest stored point to target. distance: in, the best distance so far (start
// with 0xFFFFFFFF); out, the distance to nearest. 1 when a point equal to the
// target was found.
int SearchKDTree(KDTreeNode_t* node, _VPoint& target, _VPoint& nearest, unsigned int& distance);
// Frees the node and its subtrees (free); null does nothing.
void FreeKDTree(KDTreeNode_t* node);

// Euclidean distance, exact and truncated toward zero; beyond 0xFFFFFFFF it
// answers 0xFFFFFFFF.
unsigned int Distance(const _VPoint& a, const _VPoint& b);
bool CmpX(_VPoint a, _VPoint b);
bool CmpY(_VPoint a, _VPoint b);

}  // namespace _tavmo_vi
