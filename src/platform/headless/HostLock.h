// Small pthread helpers shared by the headless host's parts.
#pragma once

#include "platform/posix/MonotonicClock.h"

#include <pthread.h>

#include <cstdint>

namespace kov::headless {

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

using kov::AsTimespec;
using kov::InitMonotonicCond;
using kov::MonotonicNs;

// The live objects of one kind, kept in a list linked through their `next`
// and found by handle value. Under the lock that guards the list.
template <class Node>
Node* FindByHandle(Node* head, std::uintptr_t handle) noexcept {
    if (handle == 0) return nullptr;
    for (Node* n = head; n != nullptr; n = n->next) {
        if (n->handle == handle) return n;
    }
    return nullptr;
}

template <class Node>
void Unlink(Node*& head, Node* node) noexcept {
    for (Node** at = &head; *at != nullptr; at = &(*at)->next) {
        if (*at == node) {
            *at = node->next;
            return;
        }
    }
}

}  // namespace kov::headless
