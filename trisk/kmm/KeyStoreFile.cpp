#define OPENSSL_SUPPRESS_DEPRECATED
#include "trisk/kmm/KeyStoreFile.h"

#include "trisk/kmm/Kmm.h"

#include "trisk/TriskConstants.h"
#include "trisk/kmm/KeyStore.h"

#include "platform/crt/Heap.h"
#include "quandril/container/SecretWipe.h"

#include <openssl/aes.h>

#include <cstring>

namespace {

void putLe(uint8_t* out, uint32_t w) {
    out[0] = uint8_t(w);
    out[1] = uint8_t(w >> 8);
    out[2] = uint8_t(w >> 16);
    out[3] = uint8_t(w >> 24);
}

uint32_t getLe(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// One entry read from a file, held until the whole file has parsed.
struct LoadedKey {
    LoadedKey* next;
    uint32_t keyId;
    uint32_t typeAndFlags;
    uint8_t record[sizeof(TRISK_RSA_KEY)];
};

void freeLoaded(LoadedKey* list) {
    while (list != nullptr) {
        LoadedKey* next = list->next;
        qd_wipeSecret(list, sizeof(*list));
        qd_free(list);
        list = next;
    }
}

enum ReadWord { WORD_OK, WORD_END, WORD_SHORT };

ReadWord readWord(FILE* file, uint32_t* w) {
    uint8_t b[4];
    const size_t got = fread(b, 1, 4, file);
    if (got == 0 && feof(file))
        return WORD_END;
    if (got != 4)
        return WORD_SHORT;
    *w = getLe(b);
    return WORD_OK;
}

// Parses the whole file into a list; KMM_BAD_FILE for anything that does not fit.
uint32_t parseFile(KMM_STORE* store, FILE* file, LoadedKey** list) {
    LoadedKey* head = nullptr;
    LoadedKey** tail = &head;
    uint32_t rv = KMM_OK;
    AES_KEY* schedule = reinterpret_cast<AES_KEY*>(store->schedule);
    for (;;) {
        uint32_t length = 0, invertedId = 0, invertedWord = 0;
        const ReadWord first = readWord(file, &length);
        if (first == WORD_END)
            break;
        if (first != WORD_OK || length == 0 || length > store->workBuffer2Size ||
            readWord(file, &invertedId) != WORD_OK || readWord(file, &invertedWord) != WORD_OK) {
            rv = KMM_BAD_FILE;
            break;
        }
        const uint32_t keyId = ~invertedId;
        const uint32_t word = ~invertedWord;
        const KmmForm form = kmm_formOfType(word);
        if (form == KMM_FORM_NONE || fread(store->workBuffer2, 1, length, file) != length) {
            rv = KMM_BAD_FILE;
            break;
        }
        for (LoadedKey* k = head; k != nullptr; k = k->next)
            if (k->keyId == keyId)
                rv = KMM_BAD_FILE;
        if (rv != KMM_OK)
            break;
        auto* entry = static_cast<LoadedKey*>(qd_malloc(sizeof(LoadedKey)));
        if (entry == nullptr) {
            rv = KMM_NO_MEMORY;
            break;
        }
        memset(entry, 0, sizeof(*entry));
        *tail = entry;
        tail = &entry->next;
        entry->keyId = keyId;
        entry->typeAndFlags = word;
        keystore_prepareKey(store, TRISK_KEYSTORE_FILE_KEY.data(), false);
        const KmmParse parse =
            kmm_deserialize(form, store->workBuffer2, length, true, schedule, entry->record);
        keystore_wipeSchedule(store);
        qd_wipeSecret(store->workBuffer2, length);
        uint32_t recordId;
        memcpy(&recordId, entry->record, 4);
        if (parse != KMM_PARSE_OK || recordId != keyId) {
            rv = KMM_BAD_FILE;
            break;
        }
    }
    if (rv != KMM_OK) {
        freeLoaded(head);
        head = nullptr;
    }
    *list = head;
    return rv;
}

} // namespace

uint32_t KMM_saveFile(uint32_t sessionId, KMM_STORE* store, FILE* file) {
    if (store == nullptr || file == nullptr)
        return KMM_NULL_ARGUMENT;
    if (store->keys.count == 0)
        return KMM_NO_GENERATOR;
    uint32_t* ids = nullptr;
    uint32_t count = 0;
    if (kmmTree_levelOrder(&store->keys, &ids, &count) != KMM_OK)
        return KMM_NO_MEMORY;
    AES_KEY* schedule = reinterpret_cast<AES_KEY*>(store->schedule);
    uint8_t record[sizeof(TRISK_RSA_KEY)];
    uint32_t rv = KMM_OK;
    for (uint32_t i = 0; i < count && rv == KMM_OK; ++i) {
        uint8_t info[KMM_KEY_INFO_SIZE];
        rv = KMM_lookupKey(ids[i], info, store);
        if (rv != KMM_OK)
            break;
        const uint32_t word = keystore_keyWord(store, ids[i]);
        rv = KMM_readKey(sessionId, store, word, ids[i], record);
        if (rv != KMM_OK)
            break;
        keystore_prepareKey(store, TRISK_KEYSTORE_FILE_KEY.data(), true);
        const uint32_t length = kmm_serialize(kmm_formOfType(word), record, true, schedule,
                                              store->workBuffer2, store->workBuffer2Size);
        keystore_wipeSchedule(store);
        if (length == 0) {
            rv = KMM_BAD_RECORD;
            break;
        }
        uint8_t header[12];
        ids[i] = ~ids[i];
        putLe(header, length);
        putLe(header + 4, ids[i]);
        putLe(header + 8, ~word);
        if (fwrite(header, 1, sizeof(header), file) != sizeof(header) ||
            fwrite(store->workBuffer2, 1, length, file) != length)
            rv = KMM_BAD_FILE;
        qd_wipeSecret(store->workBuffer2, length);
    }
    qd_wipeSecret(record, sizeof(record));
    qd_free(ids);
    return rv;
}

uint32_t KMM_loadFile(uint32_t /*sessionId*/, KMM_STORE* store, FILE* file) {
    if (store == nullptr || file == nullptr)
        return KMM_NULL_ARGUMENT;
    LoadedKey* list = nullptr;
    const uint32_t parsed = parseFile(store, file, &list);
    if (parsed != KMM_OK)
        return parsed;
    kmmTree_destroy(&store->keys);
    kmmTree_destroy(&store->material);
    uint32_t rv = KMM_OK;
    for (LoadedKey* k = list; k != nullptr; k = k->next) {
        uint32_t id = k->keyId;
        const uint32_t stored =
            keystore_storeKey(k->typeAndFlags, k->record,
                              KMM_FLAG_GIVEN_ID | (k->typeAndFlags & TRISK_KEY_FLAG_PROTECTED), store, &id);
        if (stored != KMM_OK && rv == KMM_OK)
            rv = stored;
    }
    freeLoaded(list);
    return rv;
}
