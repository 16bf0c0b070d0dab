#pragma once

#include "qorix/protocol/SQORIXResult.h"
#include "qorix/session/SQORIXSessionTypes.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

class SQORIXSessionImpl;

// Stand-ins for the crypto layer's session and key holders, which do not exist yet. The session
// never opens, so no session key exists and a device that asks for a key exchange is refused.
// The crypto layer replaces these two types and the bodies of the functions below.
class SQORIXCryptoSessionHolder {
public:
    bool open() { return false; }
    bool isOpen() const { return false; }
    void close() {}
};

class SQORIXKeyHolder {
public:
    void deleteKey() {}
};

// The key exchange after an inquiry that asks for it; on failure nothing of it stays behind.
SQORIXResult runKeyExchange(SQORIXSessionImpl& impl);
// A session key exists exactly while the crypto session is open.
bool hasSessionKey(const SQORIXSessionImpl& impl);
// Decrypts the whole 16-byte units of the block buffer into the block.
SQORIXResult decryptBlock(SQORIXSessionImpl& impl, SDataBlock& block);
// Deletes the keys while the crypto session is still open, then closes it.
void dropSecurityState(SQORIXSessionImpl& impl);

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
