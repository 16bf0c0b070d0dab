#pragma once

#include "qorix/protocol/SQORIXResult.h"
#include "qorix/session/SQORIXSessionTypes.h"
#include "trisk/sdk/STriskSession.h"

namespace VantrelFramework {
namespace QORIXSDK {
namespace Inner {

class SQORIXSessionImpl;

// The session's security fields: the crypto session and its three keys.
using SQORIXCryptoSessionHolder = TriskSDK::STriskSession;
using SQORIXKeyHolder = TriskSDK::STriskKey;

// The key exchange after an inquiry that asks for it; on failure nothing of it stays behind.
SQORIXResult runKeyExchange(SQORIXSessionImpl& impl);
// A session key exists exactly while the crypto session is open.
bool hasSessionKey(const SQORIXSessionImpl& impl);
// Decrypts the whole 16-byte units of the block buffer in place and hands the plain text to
// the block; a failure leaves the block empty.
SQORIXResult decryptBlock(SQORIXSessionImpl& impl, SDataBlock& block);
// Deletes the keys while the crypto session is still open, then closes it.
void dropSecurityState(SQORIXSessionImpl& impl);

} // namespace Inner
} // namespace QORIXSDK
} // namespace VantrelFramework
