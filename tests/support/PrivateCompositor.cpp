// SPDX-License-Identifier: MIT
#include "PrivateCompositor.h"

#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace kovtest {

namespace {

// Runs weston or sway as a child process in a fresh folder under /tmp and gives tests the
// environment that leads clients to it. The constructor does all the starting: it writes the
// settings, forks, polls the runtime folder until the sockets appear, then looks in the log for
// the X display. pid_ is above zero only while a child has still to be reaped. CompositorOverride
// points this process's own environment at the compositor and later puts the old values back.
constexpr uid_t kNobody = 65534;
// A loaded machine may take long to start one; far beyond what it needs.
constexpr int kStartPatienceMs = 30000;

// Gives the bare name, not the path, of a socket that begins with the prefix; empty when there is
// none or the folder can't be opened. Lock files such as wayland-1.lock share the prefix and are
// passed over.
std::string SocketIn(const std::string& folder, const char* prefix) {
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind(prefix, 0) != 0 || name.find(".lock") != std::string::npos) continue;
            struct stat st {};
            if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) found = name;
        }
        closedir(d);
    }
    return found;
}

}  // namespace

// An early return before the sockets are seen leaves socket_ empty, so Ok() is false; the
// destructor still removes the folder.
PrivateCompositor::PrivateCompositor(CompositorKind kind, CompositorOptions options) : kind_(kind) {
    char top[] = "/tmp/kovsys-compositor-XXXXXX";
    if (mkdtemp(top) == nullptr) return;
    top_ = top;
    runtime_ = top_ + "/run";
    // mkdtemp makes the folder 0700; nobody has to pass through it to reach run and config.
    chmod(top_.c_str(), 0755);
    if (mkdir(runtime_.c_str(), 0700) != 0) return;
    const bool sway = kind == CompositorKind::Sway;
    // Only root has to hand sway to another user.
    const bool asNobody = sway && geteuid() == 0;
    if (asNobody && chown(runtime_.c_str(), kNobody, kNobody) != 0) return;

    std::vector<std::string> args;
    // The child's whole environment, so a DISPLAY or WAYLAND_DISPLAY of the test's own doesn't
    // reach the compositor.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + runtime_, "HOME=" + top_};
    if (sway) {
        const std::string config = top_ + "/config";
        std::ofstream out(config);
        out << (options.xwayland ? "xwayland force\n" : "xwayland disable\n");
        out << "output HEADLESS-1 resolution 1024x768 scale " << options.scale << "\n";
        out.close();
        chmod(config.c_str(), 0644);
        env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
        args = {"sway", "-c", config};
        if (options.xwayland) args.push_back("-V");  // logs the X display it starts
    } else {
        args = {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=kovsys-wayland",
                "--idle-time=0", "--debug", "--width=1024", "--height=768", "--scale=" + std::to_string(options.scale)};
        if (options.xwayland) args.push_back("--xwayland");
    }
    const std::string log = top_ + "/compositor.log";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The log is opened while this is still root's folder.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (null >= 0) dup2(null, 0);
        // sway as nobody; then the compositor goes with this process however
        // it ends (a test that aborts runs no destructor). A change of user
        // clears the parent-death signal, so it comes after.
        if (asNobody && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                         setresuid(kNobody, kNobody, kNobody) != 0)) {
            // Groups go before the user id, since only root may change them; a half-made switch
            // ends the child here.
            _exit(126);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl, no signal will come; the child then has another parent
        // and ends itself.
        if (getppid() != parent) _exit(126);
        if (chdir(runtime_.c_str()) != 0) _exit(126);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartPatienceMs);
    while (std::chrono::steady_clock::now() < until) {
        // A compositor that exits early is reaped here, which saves the full wait; -1 keeps the
        // destructor from signalling a reused pid.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        const std::string socket = SocketIn(runtime_, sway ? "wayland-" : "kovsys-wayland");
        const std::string ipc = sway ? SocketIn(runtime_, "sway-ipc.") : "";
        // sway must show its IPC socket too, so IpcSocket() is filled in by the time Ok() is true.
        if (!socket.empty() && (!sway || !ipc.empty())) {
            if (!ipc.empty()) ipc_ = runtime_ + "/" + ipc;
            socket_ = socket;
            break;
        }
        SleepMs(10);
    }
    if (socket_.empty() || !options.xwayland) return;
    // XWayland's display, as the compositor's log names it.
    const char* mark = sway ? "Starting Xwayland on " : "xserver listening on display ";
    // 1500 tries of 20 ms, about 30 seconds. The log is read from the top each time: "Starting
    // Xwayland on :1" gives ":1". Without such a line, Ok() stays true and XDisplay() stays empty.
    for (int tries = 0; tries < kStartPatienceMs / 20 && xDisplay_.empty(); ++tries) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find(mark);
            if (at != std::string::npos) xDisplay_ = line.substr(at + std::strlen(mark));
        }
        if (xDisplay_.empty()) SleepMs(20);
    }
    // sway's XWayland lets in its own user only (nobody); this process is root's.
    for (int tries = 0; asNobody && !xDisplay_.empty() && tries < kStartPatienceMs / 50; ++tries) {
        const std::string grant = "env DISPLAY='" + xDisplay_ +
                                  "' setpriv --reuid=65534 --regid=65534 --clear-groups timeout 5 xhost "
                                  "+si:localuser:root >/dev/null 2>&1";
        if (std::system(grant.c_str()) == 0) break;
        SleepMs(50);
    }
}

PrivateCompositor::~PrivateCompositor() {
    if (pid_ > 0) {
        // A stopped process would not act on SIGTERM, so it is continued first. After 10 seconds
        // it is killed, so a hung compositor can't hold the test up for good.
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            SleepMs(5);
        }
    }
    if (!top_.empty()) std::system(("rm -rf '" + top_ + "'").c_str());
}

// Reaps the child and forgets its pid, so the destructor won't signal it again. socket_ is kept:
// Ok() stays true and Env() still names the dead compositor.
void PrivateCompositor::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string PrivateCompositor::Env() const {
    std::string env = "XDG_RUNTIME_DIR='" + runtime_ + "' WAYLAND_DISPLAY='" + socket_ + "'";
    if (!ipc_.empty()) env += " SWAYSOCK='" + ipc_ + "'";
    if (!xDisplay_.empty()) env += " DISPLAY='" + xDisplay_ + "'";
    return env;
}

// env and timeout apply to the first simple command only: in "a | b", b gets neither. The exit
// status is dropped, so a failed command and a silent one can both give an empty string.
std::string PrivateCompositor::Run(const std::string& command) const {
    std::string out;
    const std::string line = "cd '" + runtime_ + "' && env " + Env() + " timeout 20 " + command;
    if (FILE* p = popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

CompositorOverride::CompositorOverride(const PrivateCompositor& compositor, bool keepDisplay) {
    for (Saved& s : saved_) {
        if (const char* old = std::getenv(s.name)) {
            s.value = old;
            s.had = true;
        }
    }
    setenv("WAYLAND_DISPLAY", compositor.Socket().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", compositor.RuntimeDir().c_str(), 1);
    if (!keepDisplay) unsetenv("DISPLAY");
}

CompositorOverride::~CompositorOverride() {
    for (const Saved& s : saved_) {
        // had tells a variable set to nothing from one that was not set.
        if (s.had) {
            setenv(s.name, s.value.c_str(), 1);
        } else {
            unsetenv(s.name);
        }
    }
}

}  // namespace kovtest
