// Whether the session bus offers Evolution Data Server's source registry. The registry library
// itself succeeds on a bus without EDS, with no sources, so the bus is asked first.
#pragma once

enum class EdsRegistry { absent, available, refused };

// Asked once per process; starts the registry when the bus can activate it.
EdsRegistry edsRegistry();
