// Watches heap blocks as the crypto heap frees them and records whether each was wiped to 0xCC.
#pragma once

#include <cstddef>
#include <map>

#include "platform/crt/Heap.h"

class WipedBlocks {
public:
    WipedBlocks() {
        blocks().clear();
        qd_setFreeObserver(look);
    }
    ~WipedBlocks() {
        qd_setFreeObserver(nullptr);
        blocks().clear();
    }
    WipedBlocks(const WipedBlocks&) = delete;
    WipedBlocks& operator=(const WipedBlocks&) = delete;

    void watch(const void* block, size_t bytes) { blocks()[block] = Entry{bytes, false, false}; }
    bool freed(const void* block) const { return blocks().count(block) && blocks().at(block).freed; }
    bool wiped(const void* block) const { return freed(block) && blocks().at(block).wiped; }

private:
    struct Entry {
        size_t bytes;
        bool freed;
        bool wiped;
    };
    static std::map<const void*, Entry>& blocks() {
        static std::map<const void*, Entry> watched;
        return watched;
    }
    static void look(const void* block) {
        auto it = blocks().find(block);
        if (it == blocks().end() || it->second.freed)
            return;
        const unsigned char* p = static_cast<const unsigned char*>(block);
        bool all = true;
        for (size_t i = 0; i < it->second.bytes; ++i)
            all = all && p[i] == 0xCC;
        it->second.freed = true;
        it->second.wiped = all;
    }
};
