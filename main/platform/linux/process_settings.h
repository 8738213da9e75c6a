// Every process-wide setting a command changes, in one place. Each is made by the backend that
// needs it, on the main thread, before it starts the threads or loads the library it is for.
#pragma once

#include <cstddef>

// mic: libpulse logs to standard error unless its environment says otherwise, and standard error
// belongs to the helper's own lines; its server thread allocates little, so it shares the main
// malloc arena rather than adding one.
void settleForAudio();

// mic: a PULSE_COOKIE that names no cookie is forgotten, so that libpulse does not create it.
void forgetNamedCookie();

// read: one malloc arena for each reader thread at most; glibc would otherwise reserve address
// space for up to eight per processor. The main arena grows a mebibyte at a time, not a page, and
// each reader's starts with a mebibyte it may write (past that, glibc lets it grow a page at a
// time: a call to the kernel for every few items).
void settleForReading(size_t threads);
