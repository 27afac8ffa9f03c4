// SPDX-License-Identifier: MIT
// The lock the dialog host's parts take around their shared state.
#pragma once

#include <pthread.h>

namespace kov::dialoghost {

// Holds a mutex for a scope; Unlock/Relock around calls out of the host.
class HostLock {
public:
    explicit HostLock(pthread_mutex_t& mutex) noexcept : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~HostLock() {
        if (held_) pthread_mutex_unlock(&mutex_);
    }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    void Unlock() noexcept {
        pthread_mutex_unlock(&mutex_);
        held_ = false;
    }
    void Relock() noexcept {
        pthread_mutex_lock(&mutex_);
        held_ = true;
    }
    pthread_mutex_t* get() noexcept { return &mutex_; }

private:
    pthread_mutex_t& mutex_;
    bool held_ = true;
};

}  // namespace kov::dialoghost
