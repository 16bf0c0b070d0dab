#include "tools/qorix-sim/DeviceSecurity.h"

namespace QorixSim {

void installDeviceSecurity(QorixDeviceModel& model) {
    model.blockEncoder = nullptr;
}

} // namespace QorixSim
