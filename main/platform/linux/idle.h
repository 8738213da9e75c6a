// How the helper's threads wait when they have nothing to do, for hours maybe: the stack pages
// below the wait, anonymous memory that the deepest call once needed, go back to the system
// first.
#pragma once

#include <poll.h>

// poll; 0 when a descriptor is ready or the time is up, else -errno.
int pollWhileIdle(pollfd* descriptors, nfds_t count, int milliseconds);

// Hands back the calling thread's stack below the caller's frame, before a wait that may last.
void handBackUnusedStack();
