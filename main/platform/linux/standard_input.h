// Whether standard input has ended already, told without reading it.
#pragma once

// True when standard input is a pipe or socket whose writer is gone with nothing left in it,
// /dev/null, or a file read to its end; false while more may come or when it cannot be told.
bool standardInputEnded();
