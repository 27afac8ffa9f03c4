// SPDX-License-Identifier: MIT
#include "platform/linux/ResolveStream.h"

#include "platform/posix/LowDescriptors.h"
#include "platform/posix/UniqueDescriptor.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace kov {

namespace {

constexpr std::size_t kMostHost = 256;
constexpr std::size_t kMostPort = 8;

// Shared by the caller and the resolving thread; the last one out frees it.
struct Lookup {
    std::atomic<int> owners{2};
    UniqueDescriptor done;  // an eventfd, readable once `status` and `found` are set
    char host[kMostHost] = {};
    char port[kMostPort] = {};
    addrinfo hints{};
    addrinfo* found = nullptr;
    int status = EAI_SYSTEM;
    std::atomic<bool> ready{false};  // status and found are set

    void Release() noexcept {
        if (owners.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (found != nullptr) freeaddrinfo(found);
        delete this;
    }
};

void* Resolve(void* argument) {
    auto* lookup = static_cast<Lookup*>(argument);
    lookup->status = getaddrinfo(lookup->host, lookup->port, &lookup->hints, &lookup->found);
    lookup->ready.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(lookup->done.get(), &one, sizeof one);
    lookup->Release();
    return nullptr;
}

std::size_t Copy(const addrinfo* found, StreamAddress* out, std::size_t most) noexcept {
    std::size_t n = 0;
    for (const addrinfo* a = found; a != nullptr && n < most; a = a->ai_next) {
        if (a->ai_addrlen > sizeof out[n].address) continue;
        std::memset(&out[n].address, 0, sizeof out[n].address);
        std::memcpy(&out[n].address, a->ai_addr, a->ai_addrlen);
        out[n].length = a->ai_addrlen;
        ++n;
    }
    return n;
}

}  // namespace

std::size_t ResolveStream(const char* host, const char* port, int family, const WaitLimits& limits,
                          StreamAddress* out, std::size_t most) noexcept {
    errno = EHOSTUNREACH;
    if (host == nullptr || port == nullptr || std::strlen(host) >= kMostHost || std::strlen(port) >= kMostPort) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) == 0) {
        const std::size_t n = Copy(found, out, most);
        freeaddrinfo(found);
        errno = EHOSTUNREACH;
        return n;
    }

    auto* lookup = new (std::nothrow) Lookup;
    if (lookup == nullptr) return 0;
    std::memcpy(lookup->host, host, std::strlen(host) + 1);
    std::memcpy(lookup->port, port, std::strlen(port) + 1);
    lookup->hints = hints;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->done.reset(AboveStandardDescriptors(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
    pthread_attr_t attributes;
    bool started = lookup->done.valid() && pthread_attr_init(&attributes) == 0;
    if (started) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        // The resolver's thread writes nothing but its eventfd; it takes no
        // signal meant for the host's threads.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        pthread_t thread{};
        started = pthread_create(&thread, &attributes, &Resolve, lookup) == 0;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        lookup->owners.store(1, std::memory_order_relaxed);
        lookup->Release();
        errno = EAGAIN;
        return 0;
    }
    std::size_t n = 0;
    const Readiness r = WaitReady(lookup->done.get(), POLLIN, limits);
    if (r == Readiness::Ready && lookup->ready.load(std::memory_order_acquire) && lookup->status == 0) {
        n = Copy(lookup->found, out, most);
    }
    lookup->Release();
    errno = r == Readiness::TimedOut ? ETIMEDOUT : r == Readiness::Stopped ? ECANCELED : EHOSTUNREACH;
    return n;
}

}  // namespace kov
