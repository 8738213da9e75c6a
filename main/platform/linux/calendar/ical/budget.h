// The processor time that expanding one item file may take. Every file is untrusted, and a file
// of a few kilobytes can ask libical for hours of work in ways no cap on its parts foresees: its
// expansion is cut where its budget runs out, and what it listed up to then is kept.
#pragma once

#include <time.h>

struct FileBudget {
    timespec end;  // on the reading thread's processor-time clock
};

// A budget of one second, from now, for the calling thread.
FileBudget startFileBudget();

// Whether the calling thread has used up the budget.
bool spent(const FileBudget& budget);
