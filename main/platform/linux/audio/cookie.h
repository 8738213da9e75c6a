// The authentication cookie that the audio backend hands libpulse.
#pragma once

// libpulse creates and writes a cookie file wherever it finds none, also in the user's home: the
// helper writes no file. So it always names a cookie that exists: the user's own (from
// PULSE_COOKIE, which libpulse then reads itself and the result is null, or the usual places), or
// else a file that reads as zeros, the cookie libpulse sends when it has none.
const char* existingCookie();
