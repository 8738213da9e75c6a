// Whether the session bus offers Evolution Data Server's source registry: one that runs, or that
// the bus can start and that then answers.
#pragma once

namespace eds {

enum class EdsRegistry { absent, available, refused };

// Asked once per process; starts the registry when the bus can activate it.
EdsRegistry edsRegistry();

}  // namespace eds
