// How the main thread waits when it has nothing to do.
#pragma once

#include <pthread.h>

// Waits on the condition as pthread_cond_wait does. The helper may wait like this for hours: the
// pages it does not need meanwhile (its own code and read-only data, which come back from the
// file when next used, and the stack below this wait) are handed back to the system first.
void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex);

// poll on one descriptor, for a thread that may wait like this for hours, handing back the same
// first (with the stack below this wait); 0 when the descriptor is ready or the time is up,
// else -errno.
int pollWhileIdle(int fd, short events, int milliseconds);

// Hands back the calling thread's stack below the caller's frame, before a wait that may last.
void handBackUnusedStack();
