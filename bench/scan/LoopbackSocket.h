#pragma once

// The bench's own TCP calls on loopback, for the scanner stand-in and the bare clients.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ScanBench {

// A listening socket on address:port (backlog 1), or -1.
int listenOn(const std::string& address, uint16_t port);
// A socket connected to address:port, or -1.
int connectTo(const std::string& address, uint16_t port);
// False when the peer closed or the call failed before all was moved.
bool sendAll(int fd, const uint8_t* data, size_t size);
bool receiveAll(int fd, uint8_t* data, size_t size);

} // namespace ScanBench
