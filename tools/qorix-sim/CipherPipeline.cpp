#include "tools/qorix-sim/CipherPipeline.h"

#include <openssl/crypto.h>

namespace QorixSim {

CipherPipeline::CipherPipeline(unsigned workers, size_t ahead, PlainOf plainOf)
    : m_workers(workers)
    , m_plainOf(std::move(plainOf))
    , m_slots(ahead + 1) {}

CipherPipeline::~CipherPipeline() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    for (Slot& slot : m_slots)
        OPENSSL_cleanse(slot.key.data(), slot.key.size());
}

bool CipherPipeline::holds(const Slot& slot, uint64_t sequence, const SessionKey& key) const {
    return slot.state != Slot::Empty && slot.sequence == sequence && slot.key == key;
}

ByteView CipherPipeline::take(uint64_t sequence, uint64_t blocks, const SessionKey& key) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_threads.empty()) {
        for (unsigned i = 0; i < m_workers; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    // Only this thread hands out slots, so a slot that is not busy can be given a new block;
    // the one handed out by the last call is free again.
    for (uint64_t s = sequence; s < blocks && s - sequence < m_slots.size(); ++s) {
        Slot& slot = m_slots[s % m_slots.size()];
        if (holds(slot, s, key))
            continue;
        m_ready.wait(hold, [&] { return slot.state != Slot::Busy; });
        slot.sequence = s;
        slot.key = key;
        slot.state = Slot::Queued;
        m_queued.notify_one();
    }
    Slot& mine = m_slots[sequence % m_slots.size()];
    m_ready.wait(hold, [&] { return mine.state == Slot::Ready; });
    return mine.cipher;
}

void CipherPipeline::work() {
    BlockCipher cipher;
    std::vector<uint8_t> scratch;
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        Slot* next = nullptr;
        m_queued.wait(hold, [&] {
            next = nullptr;
            for (Slot& slot : m_slots)
                if (slot.state == Slot::Queued && (next == nullptr || slot.sequence < next->sequence))
                    next = &slot;
            return m_stop || next != nullptr;
        });
        if (m_stop)
            return;
        next->state = Slot::Busy;
        uint64_t sequence = next->sequence;
        SessionKey key = next->key;
        hold.unlock();
        ByteView cipherText = cipher.encryptInto(next->out, key, m_plainOf(sequence, scratch));
        OPENSSL_cleanse(key.data(), key.size());
        hold.lock();
        next->cipher = cipherText;
        next->state = Slot::Ready;
        m_ready.notify_all();
    }
}

} // namespace QorixSim
