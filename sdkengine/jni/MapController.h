// The map controller facade's gesture procedure
// (com.tavmo.nplatform.comjni.map.basemap.MapController.MapProc).
//
// Events: 1 press, 2 move, 3 release, 4 fling (speed in the fling's units,
// negative counts as 0). A press ties the gesture to its view; a move,
// release or fling of another view meanwhile is ignored. Move while
// pressed: DragMap(last move point, point, 0, 300 ms, 0); a fling after a
// drag step: DragMap(its start, point, speed, 800 ms, 0), once. A handle
// that is 0 or unknown, or another event, calls nothing (logged).
//
// Threads: any thread; one lock guards the gesture state, never held while
// the view is called.
#pragma once

#include <jni.h>

namespace tavmo_map {
namespace jni {

enum MapProcEvent : int { kMapPress = 1, kMapMove = 2, kMapRelease = 3, kMapFling = 4 };

void MapControllerProc(JNIEnv* env, jclass cls, jlong map, jint event, jint x, jint y, jint speed);

// Binds MapProc to class; false when the VM refuses.
bool RegisterMapControllerNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
