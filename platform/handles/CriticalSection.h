#pragma once

#include <pthread.h>

// Critical sections: recursive within one thread, exclusive between threads.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

extern "C" {
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
}
