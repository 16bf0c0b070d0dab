#pragma once

#include "tools/qorix-sim/CipherPipeline.h"
#include "tools/qorix-sim/DeviceSecurity.h"
#include "tools/qorix-sim/PageSource.h"
#include "tools/qorix-sim/model/QorixDeviceModel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QorixSim {

// The simulator's pages, cut into blocks as the flow reaches them: a plain block is a view of
// its page source, and a secured connection's blocks are encrypted into reused buffers, ahead
// of the flow when there are workers for it.
class ServedPages : public PageSupply {
public:
    ServedPages(std::vector<std::unique_ptr<PageSource>> sources, uint32_t blockSize, unsigned cipherWorkers);

    // The security of the connection now served; null for a plain one.
    void serve(DeviceSecurity* security) { m_security = security; }

    size_t pageCount() const override { return m_sources.size(); }
    size_t blockCount(size_t page) const override;
    ByteView block(size_t page, size_t index) override;

private:
    ByteView plain(size_t page, size_t index, std::vector<uint8_t>& scratch) const;
    ByteView plainAt(uint64_t sequence, std::vector<uint8_t>& scratch) const;

    std::vector<std::unique_ptr<PageSource>> m_sources;
    uint32_t m_blockSize;
    std::vector<uint64_t> m_firstBlock; // the scan-order number of each page's first block
    uint64_t m_blocks = 0;
    DeviceSecurity* m_security = nullptr;
    std::vector<uint8_t> m_scratch;
    BlockCipher m_cipher;
    std::unique_ptr<CipherPipeline> m_pipeline;
};

} // namespace QorixSim
