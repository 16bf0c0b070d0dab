#pragma once

#include "tools/qorix-sim/model/QorixDeviceModel.h"

namespace QorixSim {

// Where the device's side of the key exchange and the block encryption joins the model: its
// public key image for the ExchangePublicKey reply and the encoder of every data block. Until
// the exchange is built the device keeps a zero key and sends blocks as they are, and it asks
// for no exchange unless --inquiry-flags says so (a test of how the plug-in meets a device key
// it cannot use).
void installDeviceSecurity(QorixDeviceModel& model);

} // namespace QorixSim
