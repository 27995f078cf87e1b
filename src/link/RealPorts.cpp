/*
 * Makes a default-constructed RealPorts on the heap, owned by the caller.
 */
#include "link/RealPorts.h"

namespace tessaron {

std::unique_ptr<RealPorts> makeRealPorts() {
    return std::make_unique<RealPorts>();
}

}  // namespace tessaron
