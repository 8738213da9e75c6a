// Every cap of the calendar engine, each beside the README sentence it implements: every file is
// untrusted, and a few kilobytes can ask for unbounded work. Caps count work, never time.
#pragma once
