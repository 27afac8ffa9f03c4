// SPDX-License-Identifier: MIT
#include "FakeCompositor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kovtest {

namespace {

// The fake's own descriptors stay off 0, 1 and 2, which a test may have
// closed to see whether the library's land there.
int AboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up. The old one is closed at once,
    // so that its low number is free again for the test to observe.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// The globals a Compositor offers, by name (their index + 1).
struct Global {
    const char* interface;
    std::uint32_t version;
};
// The position decides the name on the wire, so wl_seat is 8 even when the optional entries before
// it are left out. Handle goes by the interface string in a bind, not by this number.
constexpr Global kGlobals[] = {
    {"wl_compositor", 4},    {"wl_shm", 1},           {"xdg_wm_base", 1}, {"wl_output", 3},
    {"wp_viewporter", 1},    {"wp_fractional_scale_manager_v1", 1}, {"xdg_wm_dialog_v1", 1},
    {"wl_seat", 5},
};

// Reads a string argument and moves `at` past it. The wire gives the length with its NUL, then the
// bytes padded to whole words: "wl_shm" has length 7, takes (7 + 3) / 4 = 2 words, and yields 6
// characters. A length of 0, the wire's null string, gives an empty result.
std::string String(const std::uint32_t* args, std::size_t words, std::size_t& at) {
    if (at >= words) return {};
    const std::uint32_t length = args[at++];
    const std::size_t padded = (length + 3) / 4;
    if (length == 0 || at + padded > words) return {};
    std::string s(reinterpret_cast<const char*>(args + at), length - 1);
    at += padded;
    return s;
}

}  // namespace

// Prepares the directory, the socket and the wake pipe, and starts the thread last, once all it
// uses is in place. A failure on the way returns early with listener_ unset and no thread; the
// destructor copes with each of these states.
FakeCompositor::FakeCompositor(FakeBehaviour behaviour, FakeOptions options) : behaviour_(behaviour), options_(options) {
    char top[] = "/tmp/kovsys-fake-wayland-XXXXXX";
    if (mkdtemp(top) == nullptr) return;
    top_ = top;
    runtime_ = top_;
    socket_ = "fake-wayland";
    const std::string path = runtime_ + "/" + socket_;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    listener_ = fd;
    // Object ids index this table. Id 0 is the protocol's null, and id 1 is the display, which
    // exists without being created.
    objects_.resize(2);
    objects_[1] = "wl_display";
    started_ = pthread_create(&thread_, nullptr, &Serve, this) == 0;
}

FakeCompositor::~FakeCompositor() {
    // The flag is set before the byte is written, so the woken thread sees it. After the join
    // nothing else uses the descriptors, and they can be closed.
    stop_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (started_) pthread_join(thread_, nullptr);
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
    // Descriptors that came from the client but that no create_pool has claimed; the claimed ones
    // belong to pools_.
    for (int fd : fds_) close(fd);
    for (const Pool& p : pools_) close(p.fd);
    for (int fd : wake_) {
        if (fd >= 0) close(fd);
    }
    if (!top_.empty()) {
        unlink((runtime_ + "/" + socket_).c_str());
        rmdir(top_.c_str());
    }
}

// pthread_create wants a plain function, so this one only gets the object back from the pointer
// and runs its loop.
void* FakeCompositor::Serve(void* self) {
    static_cast<FakeCompositor*>(self)->Run();
    return nullptr;
}

// Called on the compositor's thread, while the test may be copying the list in Requests.
void FakeCompositor::Log(const std::string& line) {
    pthread_mutex_lock(&lock_);
    requests_.push_back(line);
    pthread_mutex_unlock(&lock_);
}

std::vector<std::string> FakeCompositor::Requests() const {
    pthread_mutex_lock(&lock_);
    std::vector<std::string> r = requests_;
    pthread_mutex_unlock(&lock_);
    return r;
}

// Compares whole lines as Handle writes them, for example "xdg_surface.get_toplevel". The frequent
// requests that Handle keeps out of the log are never found here.
bool FakeCompositor::Asked(const std::string& line) const {
    for (const std::string& r : Requests()) {
        if (r == line) return true;
    }
    return false;
}

// Returns a copy, pixels included, so the caller can examine it while later commits replace the
// original.
FakeCompositor::Shown FakeCompositor::LastShown() const {
    pthread_mutex_lock(&lock_);
    Shown s = shown_;
    pthread_mutex_unlock(&lock_);
    return s;
}

// This and the other commands store a number for Run and then wake it; storing first means the
// wake-up can't find the slot empty. There is one slot, so a second command given before Run takes
// the first replaces it. With no client connected the command waits for one.
void FakeCompositor::CloseToplevel() {
    command_ = 1;
    (void)!write(wake_[1], "x", 1);
}
void FakeCompositor::SendGarbage() {
    command_ = 2;
    (void)!write(wake_[1], "x", 1);
}
void FakeCompositor::Drop() {
    command_ = 3;
    (void)!write(wake_[1], "x", 1);
}
// Needs no wake-up, as the flag matters only when bytes arrive. The commands above and below still
// work on a silent compositor.
void FakeCompositor::GoSilent() { silent_ = true; }
void FakeCompositor::PointAndPress() {
    command_ = 5;
    (void)!write(wake_[1], "x", 1);
}
// The scale is in 120ths, so 180 means 1.5. It is stored before the command that makes Run read
// it.
void FakeCompositor::Rescale(int scale120) {
    rescale_ = scale120;
    command_ = 4;
    (void)!write(wake_[1], "x", 1);
}

// Sends one event: the object's id, then a word with the size in its upper half and the opcode in
// its lower, then the arguments. The size counts the 8 bytes of header, so one argument with
// opcode 0 gives 12 << 16. Without a client it does nothing.
void FakeCompositor::Send(std::uint32_t id, std::uint32_t opcode, const std::vector<std::uint32_t>& args) {
    if (client_ < 0) return;
    std::vector<std::uint32_t> m{id, static_cast<std::uint32_t>((8 + args.size() * 4) << 16) | opcode};
    m.insert(m.end(), args.begin(), args.end());
    (void)!send(client_, m.data(), m.size() * 4, MSG_NOSIGNAL);
}

// Sends nothing itself; it appends the string to args in the form String reads. "wl_shm" becomes
// the length 7 and (6 + 4) / 4 = 2 words, zero-filled, which always leaves room for the NUL.
void FakeCompositor::SendString(std::vector<std::uint32_t>& args, const std::string& s) {
    args.push_back(static_cast<std::uint32_t>(s.size() + 1));
    std::vector<char> bytes(s.begin(), s.end());
    bytes.resize((s.size() + 4) / 4 * 4, 0);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, bytes.data() + i, 4);
        args.push_back(w);
    }
}

// The compositor's thread, serving one client at a time. Each round waits for a wake-up, a
// connection or bytes, then carries out a pending command, then reads. Bytes gather in `in`,
// descriptors in fds_, and each complete message goes to Handle. The first bytes get the
// misbehaviour instead, if one was chosen. The protocol state is used on this thread; what tests
// read back goes through lock_ or separate flags.
void FakeCompositor::Run() {
    std::vector<unsigned char> in;
    bool answeredFirst = false;
    for (;;) {
        pollfd p[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client_, POLLIN, 0}};
        // The client's entry is last, so it can be left out of the count while there is none. Its
        // revents then stay 0.
        if (poll(p, client_ >= 0 ? 3 : 2, 100) < 0) continue;
        if (stop_) return;
        char drain[16];
        // The pipe is non-blocking, so this ends once it is empty. Bytes left in it would make
        // every later poll return at once.
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
        if (client_ < 0 && (p[1].revents & POLLIN) != 0) {
            client_ = AboveStandard(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            connected_ = client_ >= 0;
            // The poll results were taken before this client existed, so its input waits for the
            // next round.
            continue;
        }
        if (client_ < 0) continue;
        // The exchange takes a command exactly once. One whose object doesn't exist yet, such as a
        // close before there is a toplevel, is used up without effect.
        switch (command_.exchange(0)) {
        case 1:
            if (toplevel_ != 0) Send(toplevel_, 1, {});
            break;
        case 2:
            Send(1, 7, {1, 2, 3});  // an event the display hasn't
            break;
        case 4:
            if (fractional_ != 0) Send(fractional_, 0, {static_cast<std::uint32_t>(rescale_.load())});
            break;
        case 5:
            // A button event goes to the surface the pointer is on, so the enter has to come
            // first.
            if (pointer_ != 0 && windowSurface_ != 0) {
                Send(pointer_, 0, {serial_++, windowSurface_, 0, 0});  // enter
                Send(pointer_, 3, {serial_++, 0, 0x110, 1});           // the left button, pressed
            }
            break;
        case 3:
            close(client_);
            client_ = -1;
            hungUp_ = true;
            // The descriptor is closed, so the reading below must be skipped.
            continue;
        default:
            break;
        }
        // A hang-up or an error goes on to recvmsg too, whose result of 0 or less is what ends the
        // connection.
        if ((p[2].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;

        unsigned char buffer[4096];
        char control[CMSG_SPACE(sizeof(int) * 8)];
        iovec io{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // The flag sets close-on-exec on the descriptors as they arrive, leaving no moment in
        // which a child could inherit them.
        const ssize_t n = recvmsg(client_, &msg, MSG_CMSG_CLOEXEC);
        if (n <= 0) {
            close(client_);
            client_ = -1;
            hungUp_ = true;
            continue;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // cmsg_len includes its header. Taking off CMSG_LEN(0) leaves the payload: 4 bytes is
            // one descriptor, 8 bytes two.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                // The message bytes don't mention descriptors, so their order of arrival is all
                // that ties them to requests. They are queued here, and create_pool takes the
                // oldest.
                fds_.push_back(AboveStandard(fd));
            }
        }
        in.insert(in.end(), buffer, buffer + n);
        // The bytes are still read and thrown away, so the client's sends go through and it is
        // left waiting for an answer.
        if (silent_ || behaviour_ == FakeBehaviour::Silent) {
            in.clear();
            continue;
        }
        // Happens once in the fake's life. The bytes that set it off are discarded unread, and
        // later ones go through the ordinary handling below.
        if (!answeredFirst && behaviour_ != FakeBehaviour::Compositor) {
            answeredFirst = true;
            std::vector<std::uint32_t> global{1};
            switch (behaviour_) {
            case FakeBehaviour::DropsMidRoundtrip:
                // The registry's first global (wl_registry is the client's id 2), then nothing.
                SendString(global, "wl_compositor");
                global.push_back(4);
                Send(2, 0, global);
                close(client_);
                client_ = -1;
                hungUp_ = true;
                break;
            case FakeBehaviour::GarbageEvent:
                // An event for an object id the client never created.
                Send(977, 0, {1, 2});
                break;
            case FakeBehaviour::GarbageOpcode:
                Send(1, 7, {1, 2, 3});
                break;
            case FakeBehaviour::GarbageLength: {
                // A global whose string claims 4000 bytes in a message of 24.
                Send(2, 0, {1, 4000, 0x6C6C6C6C, 0x6C6C6C6C});
                break;
            }
            case FakeBehaviour::ProtocolError: {
                // The display's error event names the object and a code, both 1 here, before the
                // text.
                std::vector<std::uint32_t> error{1, 1};
                SendString(error, "you are not welcome");
                Send(1, 0, error);
                break;
            }
            default:
                break;
            }
            in.clear();
            continue;
        }
        // Whole messages only; the rest waits for more.
        std::size_t at = 0;
        while (in.size() - at >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, in.data() + at, 8);
            const std::uint32_t size = header[1] >> 16;
            // The size includes the 8-byte header and comes in whole words. A smaller one, 0 above
            // all, would keep `at` from moving past the message. With a wrong size the next
            // message can't be found either, so everything buffered is dropped.
            if (size < 8 || size % 4 != 0) {
                in.clear();
                at = 0;
                break;
            }
            if (in.size() - at < size) break;
            // Copied into words of its own, since the byte buffer promises no alignment. A header
            // word of 0x000C0001 means 12 bytes and opcode 1, which leaves one argument.
            std::vector<std::uint32_t> args((size - 8) / 4);
            if (size > 8) std::memcpy(args.data(), in.data() + at + 8, size - 8);
            at += size;
            Handle(header[0], header[1] & 0xFFFF, args.data(), args.size());
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// Carries out one request. The object's interface and the opcode choose the branch, which records
// what later requests depend on, sends the events a client waits for, and words the log line. A
// request without a branch is logged as its interface and opcode, such as "wl_compositor#1", and
// changes nothing.
bool FakeCompositor::Handle(std::uint32_t id, std::uint32_t opcode, const std::uint32_t* a, std::size_t words) {
    // A copy, because `made` may resize objects_ and would leave a reference dangling.
    const std::string what = id < objects_.size() ? objects_[id] : "";
    // The client picks the ids of new objects, so the table grows to fit whatever id comes.
    const auto made = [&](std::uint32_t newId, const std::string& interface) {
        if (newId >= objects_.size()) objects_.resize(newId + 1);
        objects_[newId] = interface;
    };
    // An argument missing from a short message reads as 0.
    const auto word = [&](std::size_t i) { return i < words ? a[i] : 0u; };
    const auto integer = [&](std::size_t i) { return static_cast<std::int32_t>(word(i)); };
    std::string line = what + "#" + std::to_string(opcode);

    if (what == "wl_display" && opcode == 0) {  // sync
        // The callback's done event has to precede delete_id, after which the client may reuse the
        // id.
        Send(word(0), 0, {serial_++});
        Send(1, 1, {word(0)});
        line = "wl_display.sync";
    } else if (what == "wl_display" && opcode == 1) {  // get_registry
        made(word(0), "wl_registry");
        for (std::uint32_t g = 0; g < sizeof kGlobals / sizeof kGlobals[0]; ++g) {
            const std::string name = kGlobals[g].interface;
            // Leaving a global out is how a test gets a compositor without fractional scaling or
            // without dialogs.
            if (name == "wp_fractional_scale_manager_v1" && options_.scale120 == 0) continue;
            if (name == "xdg_wm_dialog_v1" && !options_.dialog) continue;
            std::vector<std::uint32_t> global{g + 1};
            SendString(global, name);
            global.push_back(kGlobals[g].version);
            Send(word(0), 0, global);
        }
        line = "wl_display.get_registry";
    } else if (what == "wl_registry" && opcode == 0) {  // bind
        // Starts after the global's name. String then moves `at` to the version: for "wl_shm", one
        // length word and two of text put the version in word 4 and the new id in word 5.
        std::size_t at = 1;
        const std::string interface = String(a, words, at);
        const std::uint32_t version = word(at), newId = word(at + 1);
        made(newId, interface);
        line = "wl_registry.bind " + interface + " " + std::to_string(version);
        if (interface == "wl_shm") {
            // The two formats every compositor must offer: 0 is ARGB8888 and 1 is XRGB8888.
            Send(newId, 0, {0});
            Send(newId, 0, {1});
        } else if (interface == "wl_seat") {
            Send(newId, 0, {1});  // a pointer
        } else if (interface == "wl_output") {
            // A scale of 1, then done, which tells the client that the output's description is
            // complete.
            Send(newId, 3, {1});
            Send(newId, 2, {});
        }
    } else if (what == "wl_compositor" && opcode == 0) {
        made(word(0), "wl_surface");
        line = "wl_compositor.create_surface";
    } else if (what == "wl_shm" && opcode == 0) {  // create_pool(n, fd, size)
        made(word(0), "wl_shm_pool");
        int fd = -1;
        if (!fds_.empty()) {
            fd = fds_.front();
            fds_.erase(fds_.begin());
        }
        // The descriptor travels beside the message and takes no word in it, so the size is
        // argument 1. The pool keeps the descriptor until the destructor closes it.
        pools_.push_back({word(0), fd, integer(1)});
        // F_GET_SEALS fails on a file that can't be sealed, which is logged as sealed=0. The
        // shrink seal matters because reading a mapping past the end of a shortened file raises
        // SIGBUS.
        const int seals = fd >= 0 ? fcntl(fd, F_GET_SEALS) : -1;
        line = "wl_shm.create_pool sealed=" + std::to_string(seals >= 0 && (seals & F_SEAL_SHRINK) != 0);
    } else if (what == "wl_shm_pool" && opcode == 0) {  // create_buffer
        made(word(0), "wl_buffer");
        // The arguments after the new id are the offset, width, height, stride and format. The
        // pool is the object the request was made on.
        buffers_.push_back({word(0), id, integer(1), integer(2), integer(3), integer(4)});
        line = "wl_shm_pool.create_buffer " + std::to_string(integer(2)) + "x" + std::to_string(integer(3)) +
               " format " + std::to_string(word(5));
    } else if (what == "wl_seat" && opcode == 0) {
        made(word(0), "wl_pointer");
        pointer_ = word(0);
        line = "wl_seat.get_pointer";
    } else if (what == "wl_pointer" && opcode == 0) {
        // The log tells a cursor with a surface of its own from none; naming the window's surface
        // counts as none.
        line = std::string("wl_pointer.set_cursor") + (word(1) != 0 && word(1) != windowSurface_ ? " a surface" : " none") +
               " hotspot " + std::to_string(integer(2)) + "," + std::to_string(integer(3));
    } else if (what == "xdg_toplevel" && opcode == 5) {
        line = std::string("xdg_toplevel.move") + (word(0) != 0 ? " with the seat" : "");
    } else if (what == "xdg_wm_base" && opcode == 2) {
        made(word(0), "xdg_surface");
        xdgSurface_ = word(0);
        // The surface given this role is the window from here on. Commits of other surfaces are
        // not shown.
        windowSurface_ = word(1);
        line = "xdg_wm_base.get_xdg_surface";
    } else if (what == "xdg_surface" && opcode == 1) {
        made(word(0), "xdg_toplevel");
        toplevel_ = word(0);
        line = "xdg_surface.get_toplevel";
    } else if (what == "xdg_surface" && opcode == 4) {
        line = "xdg_surface.ack_configure";
    } else if (what == "xdg_toplevel" && (opcode == 2 || opcode == 3)) {
        std::size_t at = 0;
        line = std::string(opcode == 2 ? "xdg_toplevel.set_title " : "xdg_toplevel.set_app_id ") + String(a, words, at);
    } else if (what == "xdg_toplevel" && (opcode == 7 || opcode == 8)) {
        line = std::string(opcode == 7 ? "xdg_toplevel.set_max_size " : "xdg_toplevel.set_min_size ") +
               std::to_string(integer(0)) + "x" + std::to_string(integer(1));
    } else if (what == "wp_viewporter" && opcode == 1) {
        made(word(0), "wp_viewport");
        line = "wp_viewporter.get_viewport";
    } else if (what == "wp_viewport" && opcode == 2) {
        destinationWidth_ = integer(0);
        destinationHeight_ = integer(1);
        line = "wp_viewport.set_destination " + std::to_string(integer(0)) + "x" + std::to_string(integer(1));
    } else if (what == "wp_fractional_scale_manager_v1" && opcode == 1) {
        made(word(0), "wp_fractional_scale_v1");
        fractional_ = word(0);
        // The preferred scale goes out at once, so the client can have it before it draws its
        // first frame.
        Send(word(0), 0, {static_cast<std::uint32_t>(options_.scale120)});
        line = "wp_fractional_scale_manager_v1.get_fractional_scale";
    } else if (what == "xdg_wm_dialog_v1" && opcode == 1) {
        made(word(0), "xdg_dialog_v1");
        line = std::string("xdg_wm_dialog_v1.get_xdg_dialog") + (word(1) == toplevel_ ? " of the toplevel" : "");
    } else if (what == "xdg_dialog_v1" && opcode == 1) {
        line = "xdg_dialog_v1.set_modal";
    } else if (what == "wl_surface" && opcode == 1) {  // attach
        // Takes effect only at the next commit, as the protocol has it.
        pendingBuffer_ = word(0);
        line = "wl_surface.attach";
    } else if (what == "wl_surface" && opcode == 3) {  // frame
        made(word(0), "wl_callback");
        // Kept until a commit, which answers all the waiting callbacks together.
        frames_.push_back(word(0));
        line = "wl_surface.frame";
    } else if (what == "wl_surface" && opcode == 9) {  // damage_buffer
        // Adds up width times height, so overlapping rectangles count twice: two of 10 by 10 make
        // 200 wherever they lie. Showing a window buffer starts the sum again.
        damaged_ += integer(2) * integer(3);
        line = "wl_surface.damage_buffer";
    } else if (what == "wl_surface" && opcode == 8) {
        if (id == windowSurface_) bufferScale_ = integer(0);
        line = "wl_surface.set_buffer_scale " + std::to_string(integer(0));
    } else if (what == "wl_surface" && opcode == 6) {  // commit
        line = "wl_surface.commit";
        // An xdg surface may not show a buffer until it has been configured, so the first commit
        // once the toplevel exists gets the configure events and shows nothing. This happens once.
        if (!configured_ && toplevel_ != 0 && xdgSurface_ != 0) {
            configured_ = true;
            // Activated (4), at the size it asks for.
            Send(toplevel_, 0, {0, 0, 4, 4});
            // Has to follow the toplevel's event: it closes the group of changes and carries the
            // serial the client acknowledges.
            Send(xdgSurface_, 0, {serial_++});
        } else if (id != windowSurface_) {
            // Another surface's (the pointer's arrow): logged, not shown as the window.
            if (pendingBuffer_ != 0) line = "wl_surface.commit of another surface with a buffer";
            pendingBuffer_ = 0;
        } else if (pendingBuffer_ != 0) {
            // Finds the buffer, then its pool. Neither list drops old entries and the loops don't
            // stop at a match, so when a client reuses an id the last entry that passes the checks
            // is the one shown.
            for (const Buffer& b : buffers_) {
                if (b.id != pendingBuffer_) continue;
                for (const Pool& p : pools_) {
                    // Rows must hold 4 bytes per pixel, and the image must end inside the pool:
                    // 100 by 50 with a stride of 400 at offset 0 needs 20000 bytes. The sum is
                    // done in long long, as the product may not fit an int.
                    if (p.id != b.pool || p.fd < 0 || b.offset < 0 || b.stride < b.width * 4 ||
                        static_cast<long long>(b.offset) + static_cast<long long>(b.stride) * b.height > p.size) {
                        continue;
                    }
                    // Maps the pool from its start, because mmap takes only page-aligned offsets
                    // and a buffer may begin anywhere.
                    void* mapped = mmap(nullptr, static_cast<std::size_t>(p.size), PROT_READ, MAP_SHARED, p.fd, 0);
                    if (mapped == MAP_FAILED) continue;
                    Shown s;
                    s.width = b.width;
                    s.height = b.height;
                    s.bufferScale = bufferScale_;
                    s.destinationWidth = destinationWidth_;
                    s.destinationHeight = destinationHeight_;
                    s.damagedPixels = damaged_;
                    s.pixels.resize(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height));
                    // Copied row by row, which leaves out any padding in the stride: s.pixels has
                    // exactly `width` pixels to a row. The copy stays valid when the client draws
                    // into the buffer again.
                    for (int y = 0; y < b.height; ++y) {
                        std::memcpy(s.pixels.data() + static_cast<std::size_t>(y) * b.width,
                                    static_cast<char*>(mapped) + b.offset + static_cast<std::size_t>(y) * b.stride,
                                    static_cast<std::size_t>(b.width) * 4);
                    }
                    munmap(mapped, static_cast<std::size_t>(p.size));
                    pthread_mutex_lock(&lock_);
                    shown_ = std::move(s);
                    pthread_mutex_unlock(&lock_);
                }
            }
            // A buffer is held until another one replaces it, so the first commit releases
            // nothing, and neither does committing the same buffer twice. A client that waits for
            // a release needs a second buffer to go on drawing.
            if (shownBuffer_ != 0 && shownBuffer_ != pendingBuffer_) Send(shownBuffer_, 0, {});  // release
            shownBuffer_ = pendingBuffer_;
            pendingBuffer_ = 0;
            damaged_ = 0;
            // Counted after shown_ is stored, so a test that sees the new count can already read
            // that frame.
            ++commits_;
        }
        // Runs for a commit of any surface, the configuring one included. The serial stands in for
        // the time a done event carries, and delete_id then frees the callback's id.
        for (std::uint32_t f : frames_) {
            Send(f, 0, {serial_++});
            Send(1, 1, {f});
        }
        frames_.clear();
    } else if (what.empty()) {
        // The id was never created here, or was bound with an empty interface name.
        line = "unknown object " + std::to_string(id);
    }
    // The frequent ones would only fill the log.
    if (line != "wl_surface.frame" && line != "wl_surface.attach" && line != "wl_surface.commit" &&
        line != "wl_surface.set_buffer_scale 1" &&
        line != "wl_surface.damage_buffer" &&
        line.rfind("wl_surface#", 0) != 0) {
        // A buffer scale other than 1 does get logged, while surface requests without a branch of
        // their own do not.
        Log(line);
    }
    return true;
}

}  // namespace kovtest
