#include "tools/qorix-sim/ServedPages.h"

#include <algorithm>

namespace QorixSim {

namespace {

// The blocks encrypted ahead: about kAheadBytes of them, so that small blocks keep the
// workers busy, and never more than kMostAheadBytes.
const uint64_t kAheadBytes = 8ull << 20;
const uint64_t kMostAheadBytes = 64ull << 20;
const uint64_t kMostAheadBlocks = 64;

} // namespace

ServedPages::ServedPages(std::vector<std::unique_ptr<PageSource>> sources, uint32_t blockSize,
                         unsigned cipherWorkers)
    : m_sources(std::move(sources))
    , m_blockSize(blockSize) {
    for (size_t page = 0; page < m_sources.size(); ++page) {
        m_firstBlock.push_back(m_blocks);
        m_blocks += blockCount(page);
    }
    uint64_t wanted =
        std::min(kMostAheadBlocks, std::max<uint64_t>(2ull * cipherWorkers, kAheadBytes / blockSize));
    size_t ahead = static_cast<size_t>(std::min(wanted, kMostAheadBytes / blockSize));
    if (cipherWorkers != 0 && ahead != 0)
        m_pipeline = std::make_unique<CipherPipeline>(
            cipherWorkers, ahead,
            [this](uint64_t sequence, std::vector<uint8_t>& scratch) { return plainAt(sequence, scratch); });
}

size_t ServedPages::blockCount(size_t page) const {
    return static_cast<size_t>((m_sources[page]->size() + m_blockSize - 1) / m_blockSize);
}

ByteView ServedPages::plain(size_t page, size_t index, std::vector<uint8_t>& scratch) const {
    const PageSource& source = *m_sources[page];
    uint64_t offset = static_cast<uint64_t>(index) * m_blockSize;
    uint64_t left = source.size() - offset;
    return source.bytes(offset, static_cast<size_t>(std::min<uint64_t>(left, m_blockSize)), scratch);
}

ByteView ServedPages::plainAt(uint64_t sequence, std::vector<uint8_t>& scratch) const {
    size_t page = static_cast<size_t>(std::upper_bound(m_firstBlock.begin(), m_firstBlock.end(), sequence) -
                                      m_firstBlock.begin() - 1);
    return plain(page, static_cast<size_t>(sequence - m_firstBlock[page]), scratch);
}

ByteView ServedPages::block(size_t page, size_t index) {
    DeviceSecurity::BlockPlan plan;
    if (m_security)
        plan = m_security->planBlock();
    if (plan.key == nullptr)
        return plain(page, index, m_scratch);
    if (m_pipeline && !plan.brokenPadding)
        return m_pipeline->take(m_firstBlock[page] + index, m_blocks, *plan.key);
    return m_cipher.encrypt(*plan.key, plain(page, index, m_scratch), plan.brokenPadding);
}

} // namespace QorixSim
