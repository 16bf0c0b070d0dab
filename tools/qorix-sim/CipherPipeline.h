#pragma once

#include "tools/qorix-sim/DeviceSecurity.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace QorixSim {

// Encrypts the blocks of a scan ahead of the flow on worker threads. Each block is a CBC
// message of its own, so blocks encrypt in parallel although one CBC message cannot, and the
// device's side of a secured scan runs at several times one core's CBC speed.
class CipherPipeline {
public:
    // The plain bytes of a block by its number in scan order; called from the workers at once,
    // each with its own scratch.
    using PlainOf = std::function<ByteView(uint64_t sequence, std::vector<uint8_t>& scratch)>;

    // `ahead` blocks of the flow are encrypted before they are asked for, by one or more
    // workers that start with the first block asked for.
    CipherPipeline(unsigned workers, size_t ahead, PlainOf plainOf);
    ~CipherPipeline();
    CipherPipeline(const CipherPipeline&) = delete;
    CipherPipeline& operator=(const CipherPipeline&) = delete;

    // Block `sequence` of `blocks` encrypted under key with its padding, valid until the next
    // call; starts the blocks after it.
    ByteView take(uint64_t sequence, uint64_t blocks, const SessionKey& key);

private:
    struct Slot {
        enum State { Empty, Queued, Busy, Ready };
        State state = Empty;
        uint64_t sequence = 0;
        SessionKey key{};
        std::vector<uint8_t> out;
        ByteView cipher;
    };

    bool holds(const Slot& slot, uint64_t sequence, const SessionKey& key) const;
    void work();

    unsigned m_workers;
    PlainOf m_plainOf;
    std::mutex m_lock;
    std::condition_variable m_queued;
    std::condition_variable m_ready;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
    bool m_stop = false;
};

} // namespace QorixSim
