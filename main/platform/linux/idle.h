// How the main thread waits when it has nothing to do.
#pragma once

#include <pthread.h>

// Waits on the condition as pthread_cond_wait does. The helper may wait like this for hours: the
// pages it does not need meanwhile (its own code and read-only data, which come back from the
// file when next used, and the stack below this wait) are handed back to the system first.
void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex);

// Hands back the calling thread's stack below the caller's frame, before a wait that may last.
void handBackUnusedStack();
