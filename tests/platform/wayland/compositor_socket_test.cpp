// SPDX-License-Identifier: MIT
// Where the window looks for the compositor, from the environment as the host
// had it, and its connect there on the library's own stream socket: bounded,
// above descriptor 2, close-on-exec, non-blocking, and in the handler's cut.
#include <gtest/gtest.h>

#include "platform/ConnectionCut.h"
#include "platform/Environment.h"
#include "platform/linux/StreamSocket.h"
#include "platform/wayland/CompositorSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using kov::Environment;
using kov::wayland::CompositorAddress;
using kov::wayland::CompositorNamed;

namespace {

void Set(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

Environment With(const char* display, const char* runtime) {
    Set("WAYLAND_DISPLAY", display);
    Set("XDG_RUNTIME_DIR", runtime);
    Environment e;
    EXPECT_TRUE(e.Capture());
    return e;
}

class Folder {
public:
    Folder() {
        char path[] = "/tmp/kovsys-wayland-socket-XXXXXX";
        if (mkdtemp(path) != nullptr) path_ = path;
    }
    ~Folder() {
        for (const std::string& f : files_) unlink(f.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    // A listening socket in it; its descriptor.
    int Listen(const std::string& name, int backlog) {
        const std::string file = path_ + "/" + name;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", file.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) return -1;
        files_.push_back(file);
        return fd;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

TEST(WaylandSocket, TheCompositorIsLookedForWhereLibwaylandLooks) {
    const std::string longName(200, 'w');
    const struct {
        const char* display;
        const char* runtime;
        const char* path;  // null: none
    } cases[] = {
        {"wayland-1", "/run/user/1000", "/run/user/1000/wayland-1"},
        {nullptr, "/run/user/1000", "/run/user/1000/wayland-0"},
        {"/tmp/elsewhere/compositor", nullptr, "/tmp/elsewhere/compositor"},
        {"/tmp/elsewhere/compositor", "/run/user/1000", "/tmp/elsewhere/compositor"},
        {"wayland-1", nullptr, nullptr},
        {"wayland-1", "run/user/1000", nullptr},  // a relative runtime folder
        {"", "/run/user/1000", nullptr},
        {longName.c_str(), "/run/user/1000", nullptr},  // no room in sun_path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " in " + (c.runtime ? c.runtime : "(unset)"));
        const Environment e = With(c.display, c.runtime);
        sockaddr_un address{};
        ASSERT_EQ(CompositorAddress(e, address), c.path != nullptr);
        if (c.path != nullptr) {
            EXPECT_STREQ(address.sun_path, c.path);
        }
    }
    // Unset, the default socket counts only where it exists.
    Folder folder;
    EXPECT_FALSE(CompositorNamed(With(nullptr, folder.Path().c_str())));
    const int listener = folder.Listen("wayland-0", 1);
    ASSERT_GE(listener, 0);
    EXPECT_TRUE(CompositorNamed(With(nullptr, folder.Path().c_str())));
    EXPECT_TRUE(CompositorNamed(With("anything", nullptr))) << "a name is enough to try it";
    EXPECT_FALSE(CompositorNamed(With("", folder.Path().c_str())));
    close(listener);
    Set("WAYLAND_DISPLAY", nullptr);
    Set("XDG_RUNTIME_DIR", nullptr);
}

// The window's connect: the compositor's socket within ms, in the cut.
bool ConnectWithin(kov::StreamSocket& socket, const sockaddr_un& address, int ms, kov::ConnectionCut* cut) {
    return socket.ConnectTo(reinterpret_cast<const sockaddr*>(&address), sizeof address, kov::Within(ms, -1, cut));
}

TEST(WaylandSocket, TheConnectIsBoundedAboveTheStandardDescriptorsAndInTheCut) {
    Folder folder;
    const int listener = folder.Listen("compositor", 1);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    ASSERT_TRUE(CompositorAddress(With((folder.Path() + "/compositor").c_str(), nullptr), address));

    // The host has closed its standard input.
    const int savedIn = dup(0);
    close(0);
    kov::ConnectionCut cut;
    kov::StreamSocket socket;
    const bool connected = ConnectWithin(socket, address, 1000, &cut);
    dup2(savedIn, 0);
    close(savedIn);
    ASSERT_TRUE(connected);
    const int fd = socket.get();
    ASSERT_GT(fd, 2);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    cut.Cut();  // shuts it down: the peer side reads its end
    char byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "shut down by the cut";
    socket.Close();  // out of the cut first

    // A listener whose queue is full answers no one: the deadline ends it.
    std::vector<kov::StreamSocket> queued;
    for (int i = 0; i < 8; ++i) {
        kov::StreamSocket c;
        if (!ConnectWithin(c, address, 50, nullptr)) break;
        queued.push_back(std::move(c));
    }
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    kov::StreamSocket late;
    EXPECT_FALSE(ConnectWithin(late, address, 200, nullptr));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_FALSE(late.valid());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    queued.clear();

    // Nobody there, and a cut that came first.
    sockaddr_un nowhere{};
    ASSERT_TRUE(CompositorAddress(With((folder.Path() + "/nobody").c_str(), nullptr), nowhere));
    kov::StreamSocket none;
    EXPECT_FALSE(ConnectWithin(none, nowhere, 1000, nullptr));
    EXPECT_EQ(errno, ENOENT);
    kov::ConnectionCut done;
    done.Cut();
    EXPECT_FALSE(ConnectWithin(none, address, 1000, &done));
    EXPECT_EQ(errno, ECANCELED);
    close(listener);
    Set("WAYLAND_DISPLAY", nullptr);
}

}  // namespace
