// How the helper's threads wait when they have nothing to do, for hours maybe: the pages they do
// not need meanwhile go back to the system first. Those are the read-only pages of the helper's
// image and of the libraries it loaded (not the C library's), which come back from the page cache
// when next used, and the stack below the wait.
#pragma once

#include <pthread.h>

// Waits on the condition as pthread_cond_wait does.
void waitWhileIdle(pthread_cond_t* condition, pthread_mutex_t* mutex);

// poll on one descriptor; 0 when it is ready or the time is up, else -errno.
int pollWhileIdle(int fd, short events, int milliseconds);

// Hands back only the calling thread's stack below the caller's frame, before a wait that may
// last.
void handBackUnusedStack();
