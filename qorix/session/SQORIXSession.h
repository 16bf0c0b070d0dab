#pragma once

#include <cstdint>

#include "qorix/protocol/SQORIXResult.h"
#include "qorix/session/SQORIXSessionTypes.h"
#include "qorix/session/SmCallback.h"
#include "transport/callback/ISCallback.h"
#include "transport/device/SDevice.h"

namespace VantrelFramework {
namespace QORIXSDK {

namespace Inner {
class SQORIXSessionImpl;
} // namespace Inner

// The scan session over one device: inquiry (and key exchange when the device asks for it),
// then the pages block by block, then close. Calls in the wrong order answer MISUSE.
class SQORIXSession {
public:
    // Without an implementation (allocation failed) every operation answers UNKNOWN_ERROR.
    SQORIXSession(Common::SDevice& device, Common::ISCallback* callback,
                  const SQORIXSessionSettings& settings);
    // close(true), then the implementation goes.
    ~SQORIXSession();
    SQORIXSession(const SQORIXSession&) = delete;
    SQORIXSession& operator=(const SQORIXSession&) = delete;

    SQORIXResult open();
    bool isOpen() const;
    // The next block of the page; block.endOfFile marks the page's last.
    SQORIXResult getDataBlock(SDataBlock& block);
    // Whether getDataBlock would go to the device now: SUCCESS, or the refusal it would give,
    // with its log line. Sends nothing and changes nothing.
    SQORIXResult canDeliverPage() const;
    // After a page has ended: whether another one follows.
    SQORIXResult queryNextPage(bool& hasPage);
    // Tells the device with a host-cancel Read while a scan is under way, unless skipHostCancel.
    SQORIXResult close(bool skipHostCancel);
    SQORIXResult inquiry(SQORIXInquiryInfo& info);

private:
    Inner::SQORIXSessionImpl* impl;
};

} // namespace QORIXSDK
} // namespace VantrelFramework
