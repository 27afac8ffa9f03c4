// SPDX-License-Identifier: MIT
// The progress window as a screen reader sees it, on a private accessibility
// bus with its registry (tests/platform/x11/with-atspi.sh, inside scripts/with-xvfb). The
// readers are tests/platform/x11/atspi_reader.py (plain D-Bus calls, as a screen reader
// makes them), with the events watched by dbus-monitor, and
// tests/platform/x11/pyatspi_reader.py, through libatspi, the screen readers' own library.
#include <gtest/gtest.h>

#include "KOVSysProgressHandler.h"
#include "platform/x11/XcbApi.h"

#include "platform/dialoghost/Surface.h"
#include "platform/x11/Openbox.h"
#include "platform/x11/X11Surface.h"

#include "support/AtspiReader.h"
#include "support/Eventually.h"
#include "support/FakeBus.h"
#include "support/ProgressTemplate.h"
#include "support/PrivateXvfb.h"
#include "support/TestSupport.h"
#include "support/XClient.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using kovtest::Eventually;

// The focus the window hands the tree is the protocol's (its event's layout
// is checked against libxcb's in x11_connection_test.cpp).
static_assert(kov::x11::kFocusIn == FocusIn && kov::x11::kFocusOut == FocusOut &&
              kov::x11::kFocusChangeMask == FocusChangeMask && kov::x11::kNotifyPointer == NotifyPointer &&
              kov::x11::kNotifyInferior == NotifyInferior && kov::x11::kNotifyGrab == NotifyGrab &&
              kov::x11::kNotifyUngrab == NotifyUngrab);

namespace {

using namespace kovtest::atspi;

// dbus-monitor on the accessibility bus, writing the events to a file.
class Monitor {
public:
    // Forks dbus-monitor with its output sent to a temporary file, then polls that file through
    // Text() until the monitor has reported itself ready. If the file can't be made, path_ stays
    // empty and pid_ stays -1, so the destructor has nothing to stop or remove.
    Monitor() {
        char name[] = "/tmp/kovsys-atspi-events-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        path_ = name;
        pid_ = fork();
        if (pid_ == 0) {
            // Both descriptors share one open file and so one write position: output and error
            // text follow each other in the file instead of overwriting each other.
            dup2(fd, 1);
            dup2(fd, 2);
            const char* address = std::getenv("KOVSYS_ATSPI_ADDRESS");
            execlp("dbus-monitor", "dbus-monitor", "--address", address != nullptr ? address : "",
                   "type='signal',interface='org.a11y.atspi.Event.Object'",
                   "type='signal',interface='org.a11y.atspi.Event.Window'", static_cast<char*>(nullptr));
            // Reached when exec fails. _exit leaves the forked copy of the test process without
            // running its exit handlers or flushing its copied stdio buffers a second time.
            _exit(127);
        }
        // The parent needs just the path from here on, as Text() opens the file anew.
        close(fd);
        // Ready once it has become a monitor, which drops its bus name.
        Eventually([this] { return Text().find("NameLost") != std::string::npos; });
    }
    // The blocking waitpid reaps the child, so no zombie stays behind, and the file is removed
    // after its writer has ended.
    ~Monitor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!path_.empty()) unlink(path_.c_str());
    }
    // Reads the whole file again on each call, so a polling caller sees what has been written
    // since the last one. A file that can't be opened gives an empty string.
    std::string Text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Each signal of this member: its first string argument, and the text
    // of the argument lines after it.
    struct Event {
        // The body keeps dbus-monitor's own layout, one argument line after another with its
        // newline, so the tests search it for pieces such as "double " or "int32 1".
        std::string detail, body;
    };
    // Walks the monitor's text line by line. A line that starts with "signal " ends the event
    // before it and starts a new one if the member matches; the lines after it belong to that
    // event until the next header. Lines under a header that didn't match are dropped, because the
    // pointer is null there.
    std::vector<Event> Events(const char* member) const {
        std::vector<Event> events;
        const std::string wanted = std::string("member=") + member;
        Event* at = nullptr;
        for (const std::string& line : Split(Text(), '\n')) {
            if (line.rfind("signal ", 0) == 0) {
                at = nullptr;
                // Signals the bus daemon itself sends are left out, so what remains comes from
                // clients on the bus.
                if (line.find(wanted) != std::string::npos && line.find("sender=org.freedesktop.DBus") == std::string::npos) {
                    events.push_back({});
                    // The pointer goes into the vector, and a later push_back may move its
                    // elements. It is set to null at each header and taken again after each push,
                    // so it isn't used across a move.
                    at = &events.back();
                }
                continue;
            }
            if (at == nullptr) continue;
            const std::size_t quote = line.find("string \"");
            if (at->detail.empty() && at->body.empty() && quote != std::string::npos) {
                // The 8 is the length of the text searched for, up to and including its opening
                // quote. In a line of three spaces and string "insert", the match is at 3, the
                // word starts at 3 + 8 = 11 and the closing quote is at 17, so the length is 17 -
                // 3 - 8 = 6.
                at->detail = line.substr(quote + 8, line.rfind('"') - quote - 8);
            } else {
                at->body += line + "\n";
            }
        }
        return events;
    }
    // The bar's announced values in the order they came. A value-change without a double in its
    // body is skipped.
    std::vector<double> Values() const {
        std::vector<double> values;
        for (const Event& e : Events("PropertyChange")) {
            const std::size_t at = e.body.find("double ");
            // The 7 steps over the word double and its space. atof then stops at the first
            // character that isn't part of the number, so the rest of the body does no harm:
            // "double 34" and a newline give 34.0.
            if (e.detail == "accessible-value" && at != std::string::npos) values.push_back(std::atof(e.body.c_str() + at + 7));
        }
        return values;
    }

private:
    // Stays -1 until a fork succeeds. The destructor tests for a positive pid because kill with -1
    // would signal every process the user may signal.
    pid_t pid_ = -1;
    std::string path_;
};

// pyatspi_reader.py listen: a screen reader's process that stays, with
// libatspi's cache and its events. Its output and its warnings go to files.
class Listener {
public:
    // Starts the reader script with three ends held by the test: a socket as its standard input
    // for requests, and one file each for output and warnings. Ready() turns true once the script
    // has printed its ready line within the patience bound. If a file or the socket pair can't be
    // made, no process is started and Ready() stays false.
    explicit Listener(const std::string& application) {
        char out[] = "/tmp/kovsys-pyatspi-out-XXXXXX";
        char err[] = "/tmp/kovsys-pyatspi-err-XXXXXX";
        const int outFd = mkstemp(out);
        const int errFd = mkstemp(err);
        int channel[2] = {-1, -1};
        // Close-on-exec matters here: without it the script would inherit the test's end of the
        // channel too, and closing input_ would never give it an end of input. The copy that dup2
        // makes on descriptor 0 doesn't carry the flag, so the script keeps its own end.
        if (outFd < 0 || errFd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return;
        out_ = out;
        err_ = err;
        const std::string script = ReaderPath(kLibatspi);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(channel[1], 0);
            dup2(outFd, 1);
            dup2(errFd, 2);
            execl(script.c_str(), script.c_str(), "listen", application.c_str(), "120", static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the child's end closed here, the script holds the last one, so a send after it has
        // ended fails instead of going into a buffer nobody reads.
        close(channel[1]);
        close(outFd);
        close(errFd);
        input_ = channel[0];
        ready_ = Within(kReaderPatienceMs, [this] { return Output().find("ready\n") != std::string::npos; });
    }
    // Asks first and forces later: the script gets 5 s to end by itself after its input closes,
    // and is killed if it doesn't. The WNOHANG call that returns the pid has also reaped the
    // child, so the second waitpid is needed only after the kill.
    ~Listener() {
        if (input_ >= 0) close(input_);  // end of input ends it
        if (pid_ > 0) {
            if (!Within(5000, [this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (!out_.empty()) unlink(out_.c_str());
        if (!err_.empty()) unlink(err_.c_str());
    }
    bool Ready() const { return ready_; }
    std::string Output() const { return Read(out_); }
    std::string Warnings() const { return Read(err_); }

    // The fields are in the order of the tab-separated columns after the word event. They all stay
    // text, so a test compares detail1 with "0" and value with "34.0".
    struct Event {
        std::string type, detail1, detail2, data, role, name, value;
    };
    // Parses the output from its beginning on each call. The ready, tree and end lines share the
    // same file and are passed over, since their first column isn't event.
    std::vector<Event> Events() const {
        std::vector<Event> events;
        for (const std::string& line : Split(Output(), '\n')) {
            std::vector<std::string> f = Split(line, '\t');
            if (f.size() == 7) f.push_back("");  // getline drops a last empty field
            if (f.size() != 8 || f[0] != "event") continue;
            events.push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7]});
        }
        return events;
    }
    // Looks through everything since the listener started, so an event that came before the call
    // counts as heard.
    bool Heard(const std::function<bool(const Event&)>& wanted) const {
        for (const Event& e : Events()) {
            if (wanted(e)) return true;
        }
        return false;
    }
    // The tree as this process sees it now, much of it from libatspi's cache.
    std::vector<Seen> Tree() {
        // The answers already there are counted before the request goes out; the wait below then
        // ends on a new answer and can't be satisfied by an earlier one.
        const std::size_t before = Count("\nend\n");
        // The 5 is the length of the request with its newline. MSG_NOSIGNAL turns a write to an
        // ended script into an error instead of a SIGPIPE that would end the test process. A
        // failed request and a missing answer both come back as an empty tree.
        if (input_ < 0 || send(input_, "tree\n", 5, MSG_NOSIGNAL) != 5) return {};
        if (!Within(kReaderPatienceMs, [&] { return Count("\nend\n") > before; })) return {};
        std::vector<std::string> block, last;  // the last whole answer
        for (const std::string& line : Split(Output(), '\n')) {
            if (line == "end") {
                // Each end line closes a block and replaces the one kept before it, so what is
                // left after the loop is the newest complete answer. Lines after the last end stay
                // in block and are not used.
                last = std::move(block);
                block.clear();
            } else if (line.rfind("tree\t", 0) == 0) {
                // Drops the word tree and its tab, 5 characters, which leaves the line for TreeOf.
                block.push_back(line.substr(5));
            }
        }
        return TreeOf(last);
    }

private:
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts whole-line markers. The newline put in front lets a marker on the very first line
    // match, and moving on by one character lets two neighbours share a newline: "\nend\nend\n"
    // counts as 2, with matches at 0 and 4.
    std::size_t Count(const std::string& what) const {
        const std::string text = "\n" + Output();
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
    std::string out_, err_;
};

// Shared ground of the tests: a client on the test display, the handle of the window under test
// and the name the readers look for. SetUp stops a test early, with the script to use, when the
// accessibility bus or the display isn't there.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KOVSYS_ATSPI_ADDRESS"), nullptr) << "run this under tests/platform/x11/with-atspi.sh";
        ASSERT_TRUE(x.Ok()) << "no X display: run this under scripts/with-xvfb";
    }
    void TearDown() override {
        // A test that ends early on a failed ASSERT leaves its handle set. Deleting it here keeps
        // its window from reaching into the next test.
        if (handle != nullptr) kovtest::ReturnsWithin("Delete", [this] { KOVSysProgressHandlerDelete(&handle); });
    }
    kovtest::XClient x;
    KOVSysProgressHandle handle = nullptr;
    // The last part of the path the test was started with, from glibc. The application's node in
    // the accessibility tree is expected to carry this name.
    const std::string self = program_invocation_short_name;
};

// The bus found through the root window's AT_SPI_BUS, and, on a display
// without it, through the session bus's org.a11y.Bus.
TEST_F(Accessibility, AScreenReaderReadsTitleStatusAndValueAndHearsTheChanges) {
    // The same expectations run over two ways to find the bus. The first uses the fixture's
    // display, the second a fresh server whose root window has no such property.
    const struct {
        const char* what;
        bool privateDisplay;
    } cases[] = {{"AT_SPI_BUS on the root window", false}, {"org.a11y.Bus on the session bus", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared in this order because destruction runs backwards: the display setting is undone
        // first, then the client disconnects, then the server ends.
        std::unique_ptr<kovtest::PrivateXvfb> server;
        std::unique_ptr<kovtest::XClient> there;
        std::unique_ptr<kovtest::DisplayOverride> display;
        if (c.privateDisplay) {
            server = std::make_unique<kovtest::PrivateXvfb>("/usr/share/fonts/X11/misc/");
            ASSERT_TRUE(server->Ok());
            there = std::make_unique<kovtest::XClient>(server->Name().c_str());
            ASSERT_TRUE(there->Ok());
            // With True as its last argument XInternAtom doesn't create the name, so None proves
            // that no client has ever used it on this server.
            ASSERT_EQ(XInternAtom(there->display(), "AT_SPI_BUS", True), None) << "a fresh server has no bus";
            display = std::make_unique<kovtest::DisplayOverride>(server->Name());
        }
        const kovtest::XClient& on = there ? *there : x;
        // Started before the window is created, so that the first events are in the file as well.
        Monitor monitor;
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Copying files").c_str(), 100), 0);
        ASSERT_NE(on.WaitForWindow("Copying files"), 0u);

        // Registered, with the first line's 1 %: from here on every change is announced.
        std::vector<Seen> tree;
        // The bar shows one more than the zero-based count: a new window with count 0 reads 1,
        // Update(33) reads 34 and Update(79) reads 80.
        ASSERT_TRUE(BarReads(self, "1.0", tree));
        KOVSysProgressHandlerUpdate(handle, 33);
        EXPECT_TRUE(BarReads(self, "34.0", tree)) << "the bar's value follows the count";
        // Five nodes in all: the application, its dialog and the dialog's three controls. The
        // indexes below rest on this order, which is why it is an ASSERT.
        ASSERT_EQ(tree.size(), 5u);
        EXPECT_EQ(tree[0].role, kRoleApplication);
        EXPECT_EQ(tree[0].children, 1);
        EXPECT_EQ(tree[1].role, kRoleDialog);
        EXPECT_EQ(tree[1].depth, 1);
        EXPECT_EQ(tree[1].name, "Copying files");
        EXPECT_TRUE(tree[1].Has(kStateActive) && tree[1].Has(kStateShowing));
        EXPECT_EQ(tree[1].children, 3);
        for (std::size_t i = 2; i < tree.size(); ++i) {
            EXPECT_EQ(tree[i].depth, 2);
            EXPECT_TRUE(tree[i].linked) << "a child names its parent";
        }
        ExpectTheControlsAt33Of100(tree);

        KOVSysProgressHandlerUpdate(handle, 79);
        // Label and bar are taken from one reading of the tree, so the test passes only when both
        // show the new count at the same time.
        EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
            tree = Tree(self);
            const Seen* l = Find(tree, kRoleLabel);
            const Seen* b = Find(tree, kRoleProgressBar);
            return l != nullptr && b != nullptr && b->current == "80.0" && l->name == StatusLine(80, 100, 79);
        }));
        // Compares just the last two values, because the 1.0 of the first line may or may not have
        // been announced before them. The events arrive through another process and its file,
        // hence the wait.
        EXPECT_TRUE(Eventually([&] {
            const std::vector<double> v = monitor.Values();
            return v.size() >= 2 && v[v.size() - 2] == 34.0 && v.back() == 80.0;
        })) << ::testing::PrintToString(monitor.Values());
        // Announced only on a real change: never the same value twice in a row.
        const std::vector<double> values = monitor.Values();
        // Checks neighbours only: 1, 34, 80 passes and 34, 34, 80 fails. The loop starts at 1, so
        // an empty list or a single value compares nothing.
        for (std::size_t i = 1; i < values.size(); ++i) EXPECT_NE(values[i], values[i - 1]);
        bool named = false, inserted = false;
        for (const auto& e : monitor.Events("PropertyChange")) {
            // A label's change is announced in two ways, as a new name and as inserted text. The
            // flags collect over all events, so other changes in between don't matter.
            named = named || (e.detail == "accessible-name" && e.body.find(StatusLine(80, 100, 79)) != std::string::npos);
        }
        for (const auto& e : monitor.Events("TextChanged")) {
            inserted = inserted || (e.detail == "insert" && e.body.find(StatusLine(80, 100, 79)) != std::string::npos);
        }
        EXPECT_TRUE(named) << "the status line's name-change";
        EXPECT_TRUE(inserted) << "the status line's text-change";

        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        // The end is checked from three sides: the registry no longer lists the application, the
        // monitor has seen the Destroy event, and the X server has no window left.
        EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return !Registered(self); })) << "gone from the registry after Delete";
        EXPECT_TRUE(Eventually([&] { return !monitor.Events("Destroy").empty(); })) << "the window's end is announced";
        EXPECT_TRUE(on.WaitUntilNoWindows());
    }
}

// The same through libatspi: what it accepts of the registration, the
// answers and the events, and what its cache makes of them in a process that
// stays, as a screen reader's does.
TEST_F(Accessibility, LibatspiReadsTheWindowKeepsItsCacheRightAndHearsTheChanges) {
    // Has to be listening before the window is created, otherwise the window:create event checked
    // below would be missed.
    Listener listener(self);
    ASSERT_TRUE(listener.Ready()) << listener.Warnings();
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Copying files").c_str(), 100), 0);
    ASSERT_NE(x.WaitForWindow("Copying files"), 0u);
    std::vector<Seen> tree;
    ASSERT_TRUE(BarReads(self, "1.0", tree, kLibatspi)) << "on the desktop";
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
        return listener.Heard([](const Listener::Event& e) { return e.type == "window:create" && e.data == "Copying files"; });
    }));

    // The bar's events: the value libatspi reads from their source.
    const auto values = [&] {
        // Gathers both kinds of value event in one list, in the order heard. That list is what
        // later shows whether one change was reported twice.
        std::vector<std::string> v;
        for (const Listener::Event& e : listener.Events()) {
            if (e.role == "progress bar" && (e.type == "object:property-change:accessible-value" ||
                                             e.type == "object:value-changed")) {
                v.push_back(e.value);
            }
        }
        return v;
    };
    // Waits for the newest value and ignores what came before, so a late 1.0 in front of the 34.0
    // doesn't fail it.
    const auto heardValue = [&](const char* value) {
        return Within(kReaderPatienceMs, [&] {
            const std::vector<std::string> v = values();
            return !v.empty() && v.back() == value;
        });
    };
    KOVSysProgressHandlerUpdate(handle, 33);
    EXPECT_TRUE(heardValue("34.0")) << listener.Output();
    tree = Tree(self, kLibatspi);
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[0].role, kRoleApplication);
    EXPECT_EQ(tree[0].name, self);
    EXPECT_EQ(tree[1].role, kRoleDialog);
    EXPECT_EQ(tree[1].name, "Copying files");
    EXPECT_TRUE(tree[1].Has(kStateActive) && tree[1].Has(kStateShowing));
    EXPECT_EQ(tree[1].children, 3);
    // Starts at the dialog, so its link to the application is checked as well as the controls'
    // links to the dialog. The application itself is left out.
    for (std::size_t i = 1; i < tree.size(); ++i) EXPECT_TRUE(tree[i].linked) << "a child names its parent";
    ExpectTheControlsAt33Of100(tree);
    const Seen* bar = Find(tree, kRoleProgressBar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->current, "34.0");

    KOVSysProgressHandlerUpdate(handle, 79);
    EXPECT_TRUE(heardValue("80.0")) << listener.Output();
    const std::string line = StatusLine(80, 100, 79);
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
        return listener.Heard([&](const Listener::Event& e) {
            // The event's own data and the name read from its source must both be the new line. A
            // stale name in the cache would match the first and fail the second.
            return e.type == "object:property-change:accessible-name" && e.data == line && e.name == line;
        });
    })) << "the name-change, and libatspi's name for the label after it\n" << listener.Output();
    EXPECT_TRUE(listener.Heard([&](const Listener::Event& e) {
        return e.type == "object:text-changed:insert" && e.data == line && e.role == "label";
    })) << listener.Output();
    // Each value once, for a reader that listens to both kinds of value event
    // (the first line's 1 may come too, when it came after the registration).
    std::vector<std::string> heard = values();
    if (!heard.empty() && heard.front() == "1.0") heard.erase(heard.begin());
    // The exact list rules out doubles: if one update raised both kinds of event, it would read
    // 34.0, 34.0, 80.0 and so on.
    EXPECT_EQ(heard, (std::vector<std::string>{"34.0", "80.0"}));

    // The staying process's view, from what it cached and what the events changed.
    const std::vector<Seen> cached = listener.Tree();
    // This tree comes from the process that has been running since before the window existed, so a
    // wrong count or an old name here means that an event didn't correct its cache.
    ASSERT_EQ(cached.size(), 5u) << listener.Output();
    EXPECT_EQ(cached[1].name, "Copying files");
    EXPECT_TRUE(cached[1].Has(kStateActive) && cached[1].Has(kStateShowing));
    EXPECT_EQ(cached[1].children, 3);
    const Seen* cachedLabel = Find(cached, kRoleLabel);
    ASSERT_NE(cachedLabel, nullptr);
    EXPECT_EQ(cachedLabel->name, line);
    const Seen* cachedBar = Find(cached, kRoleProgressBar);
    ASSERT_NE(cachedBar, nullptr);
    EXPECT_EQ(cachedBar->current, "80.0");

    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return !Registered(self, kLibatspi); })) << "gone from the desktop";
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
        return listener.Heard([](const Listener::Event& e) { return e.type == "window:destroy" && e.data == "Copying files"; });
    })) << listener.Output();
    // Before it goes, the window must also have said that it is no longer active: detail1 is the
    // new state, 0 for off.
    EXPECT_TRUE(listener.Heard([](const Listener::Event& e) { return e.type == "object:state-changed:active" && e.detail1 == "0"; }));
    // libatspi warns of what it can't take (a call we don't answer, a signal it can't read).
    EXPECT_EQ(listener.Warnings(), "");
}

// Two windows one after the other in the same process. The second has to register anew, which
// fails if something of the first registration is still taken as valid.
TEST_F(Accessibility, ALaterWindowRegistersAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Again").c_str(), 10), 0);
        ASSERT_NE(x.WaitForWindow("Again"), 0u);
        EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
            const std::vector<Seen> tree = Tree(self);
            // Both rounds use the same title. Waiting at the end of a round until the application
            // is gone is what keeps this from matching the first round's window.
            return tree.size() == 5 && tree[1].name == "Again";
        }));
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return !Registered(self); }));
    }
}

// In front from the start; behind another window that takes the focus; in front again.
TEST_F(Accessibility, TheFrameIsActiveWhileItHasTheFocus) {
    Monitor monitor;
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"In front").c_str(), 10), 0);
    const Window window = x.WaitForWindow("In front");
    ASSERT_NE(window, 0u);
    // Three answers: 1 for active, 0 for not active, -1 when the tree can't be read yet. The -1
    // keeps a missing tree from passing as an inactive window in the wait for 0.
    const auto active = [&] {
        const std::vector<Seen> tree = Tree(self);
        return tree.size() < 2 ? -1 : tree[1].Has(kStateActive) ? 1 : 0;
    };
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return active() == 1; })) << "active from the start";
    Display* d = x.display();
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    // A plain window of the test's own connection, used only as something else that can hold the
    // focus.
    const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(d, other);
    XSync(d, False);
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] {
        // Set again on each try, so that a focus change arriving in between doesn't leave the wait
        // looking at the wrong window. XSync makes sure the server has handled it before the tree
        // is read.
        XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
        XSync(d, False);
        return active() == 0;
    })) << "another window has the focus";
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return active() == 1; })) << "the focus is back";
    // The order counts: a return is accepted only after a loss. With the states 1, 0, 1 the first
    // 1 changes nothing, the 0 sets lost and the last 1 sets back; a lone 1 from the start isn't
    // enough.
    bool lost = false, back = false;
    for (const auto& e : monitor.Events("StateChanged")) {
        if (e.detail != "active") continue;
        const bool on = e.body.find("int32 1") != std::string::npos;
        if (!on) lost = true;
        if (on && lost) back = true;
    }
    EXPECT_TRUE(lost && back) << monitor.Text();
    XDestroyWindow(d, other);
    XSync(d, False);
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
}

// A socket that accepts connections and never answers.
class SilentBus {
public:
    // Binds and listens on a socket in a folder of its own, but accepts nothing by itself. The
    // kernel completes connections into the listen queue, so a client connects at once and then
    // waits for an answer that doesn't come. After a failure listener_ is -1 and Ok() is false.
    SilentBus() {
        char dir[] = "/tmp/kovsys-silent-XXXXXX";
        if (mkdtemp(dir) == nullptr) return;
        dir_ = dir;
        path_ = dir_ + "/bus";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0) {
            close(listener_);
            listener_ = -1;
        }
    }
    // The socket's file goes before its folder, since rmdir removes only an empty one. The paths
    // are tested too, because the constructor may have returned before setting them.
    ~SilentBus() {
        if (peer_ >= 0) close(peer_);
        if (listener_ >= 0) close(listener_);
        if (!path_.empty()) unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    bool Ok() const { return listener_ >= 0; }
    std::string Address() const { return "unix:path=" + path_; }
    // True once someone has connected.
    bool Connected() {
        // Takes the waiting connection the first time one is found and keeps it, so later calls
        // answer at once. The poll has a timeout of 0 and never blocks, which lets callers repeat
        // this inside their own wait. The accepted socket is made non-blocking for the read loop
        // in HungUp().
        if (peer_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        return peer_ >= 0;
    }
    // True once the one who connected has hung up (what it sent is read and dropped).
    bool HungUp() {
        // A connection still in the queue is accepted first, so this works without an earlier call
        // to Connected().
        if (!Connected()) return false;
        char buffer[512];
        for (;;) {
            // End of file is reported only after the bytes sent before it, so the loop has to read
            // those away first. On the non-blocking socket a negative result usually means that
            // nothing is there yet and the peer is still connected.
            const ssize_t n = read(peer_, buffer, sizeof buffer);
            if (n == 0) return true;
            if (n < 0) return false;
        }
    }

private:
    std::string dir_, path_;
    int listener_ = -1, peer_ = -1;
};

// The root window's AT_SPI_BUS, as the bus launcher sets it.
void PublishBus(const kovtest::XClient& on, const char* address) {
    // The length leaves out the terminating null, as is usual for 8-bit text properties.
    XChangeProperty(on.display(), DefaultRootWindow(on.display()), XInternAtom(on.display(), "AT_SPI_BUS", False),
                    XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(address),
                    static_cast<int>(std::strlen(address)));
    // The window under test reads the property over a connection of its own. The round trip makes
    // sure that the server has it before the caller goes on.
    XSync(on.display(), False);
}

// Hang checks, far below the bound after which a silent bus is given up
// (2 s): not a measurement.
constexpr unsigned kPromptlyMs = 1500;

// Sets or unsets one environment variable for a scope and puts the old state back at its end. The
// change holds for the whole process, so it has to be in place before the code that reads the
// variable runs.
class EnvironmentOverride {
public:
    // A null value means that the variable is removed. The old text is copied before the change,
    // because the pointer from getenv need not stay valid after setenv.
    EnvironmentOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            saved_ = old;
            had_ = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentOverride() {
        // Keeps a variable that was set to an empty text apart from one that wasn't set at all;
        // saved_ is empty in both cases.
        if (had_) {
            setenv(name_.c_str(), saved_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

private:
    std::string name_, saved_;
    bool had_ = false;
};

TEST_F(Accessibility, NoBusOrASilentOneNeitherDelaysTheWindowNorDelete) {
    constexpr const char* kSilent = "";  // stands for the silent bus's address
    // Each row says what the root window names, what the session variable names, and whether a
    // connection to the silent bus is expected. The rows with false are checked for speed alone.
    const struct {
        const char* what;
        const char* rootProperty;  // AT_SPI_BUS on the root; null: none
        const char* session;       // DBUS_SESSION_BUS_ADDRESS; null: unset
        bool connects;
    } cases[] = {
        {"no bus at all", nullptr, nullptr, false},
        {"a silent bus on the root window", kSilent, nullptr, true},
        {"a silent session bus", nullptr, kSilent, true},
        {"a root window's bus that isn't there", "unix:path=/nonexistent/kovsys-bus", nullptr, false},
        {"a session bus over TCP, not tried", nullptr, "tcp:host=192.0.2.1,port=9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SilentBus silent;
        ASSERT_TRUE(silent.Ok());
        const std::string address = silent.Address();
        // This compares pointers, not text: a row that holds kSilent itself gets the real socket's
        // address, known only now. A null pointer isn't equal to it and passes through as null.
        const char* rootProperty = c.rootProperty == kSilent ? address.c_str() : c.rootProperty;
        const char* sessionAddress = c.session == kSilent ? address.c_str() : c.session;
        // A fresh server per row, so a property set on the root window in one row can't be found
        // in the next.
        kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
        ASSERT_TRUE(server.Ok());
        kovtest::XClient there(server.Name().c_str());
        ASSERT_TRUE(there.Ok());
        if (rootProperty != nullptr) PublishBus(there, rootProperty);
        kovtest::DisplayOverride display(server.Name());
        // Set for every row, also where it is null: the variable is then removed, so that the
        // session bus of the test run can't be used instead.
        EnvironmentOverride session("DBUS_SESSION_BUS_ADDRESS", sessionAddress);

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Quiet").c_str(), 100), 0);
        const Window window = there.WaitForWindow("Quiet");
        ASSERT_NE(window, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPromptlyMs))
            << "the window is shown whatever the bus does";
        if (c.connects) {
            EXPECT_TRUE(Eventually([&] { return silent.Connected(); }, 1000)) << "the bus was tried";
        }
        // The limit is below the time after which a silent bus is given up, so a Delete that
        // waited for that would fail here.
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); },
                               kPromptlyMs);
        // Checked after Delete: the connection must not outlive the window that opened it.
        if (c.connects) {
            EXPECT_TRUE(Eventually([&] { return silent.HungUp(); }, 1000)) << "the connection is closed";
        }
        EXPECT_TRUE(there.WaitUntilNoWindows());
    }
}

// Buses that take the connection and then misbehave, and one whose queue is
// too full to take it at all (a wedged bus, or any client on the display that
// names one in AT_SPI_BUS): the window opens, paints and goes as without a bus.
TEST_F(Accessibility, AHostileBusNeitherFreezesTheWindowNorHoldsDelete) {
    using Kind = kovtest::FakeBus::Kind;
    // Lets the client in, answers its Hello, and answers the next call with
    // bytes whose length says more than a message may hold.
    const auto huge = [](kovtest::FakeBus::Peer& peer, const std::string& message) {
        using namespace std::string_literals;
        if (message.find("Hello") != std::string::npos) {
            // A return (2) to the Hello's serial, no reply expected (1), with the name ":1.777".
            peer.Send("l\x02\x01\x01\x0b\0\0\0\x01\0\0\0\x0f\0\0\0"s + "\x05\x01u\0"s + message.substr(8, 4) +
                      "\x08\x01g\0\x01s\0\0"s + "\x06\0\0\0:1.777\0"s);
        } else {
            peer.Send("l\x02\x01\x01\xff\xff\xff\x7f\x02\0\0\0\0\0\0\0"s);
        }
    };
    // Only the last row carries a script. The other kinds misbehave by themselves and leave it
    // empty.
    const struct {
        const char* what;
        Kind kind;
        kovtest::FakeBus::Script script;
    } cases[] = {
        {"a full listen queue", Kind::FullQueue, {}},
        {"garbage for an answer", Kind::Garbage, {}},
        {"lets the client in, then hangs", Kind::AuthThenHang, {}},
        {"answers Hello, then a huge message", Kind::Scripted, huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kovtest::FakeBus bus(c.kind, c.script);
        ASSERT_TRUE(bus.Ok());
        const std::string address = bus.Address();
        kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
        ASSERT_TRUE(server.Ok());
        kovtest::XClient there(server.Name().c_str());
        ASSERT_TRUE(there.Ok());
        PublishBus(there, address.c_str());
        kovtest::DisplayOverride display(server.Name());
        EnvironmentOverride session("DBUS_SESSION_BUS_ADDRESS", nullptr);

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Hostile").c_str(), 100), 0);
        const Window window = there.WaitForWindow("Hostile");
        ASSERT_NE(window, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kPromptlyMs));
        // With a full queue the connection is never taken, so there is nothing to have connected
        // and, further down, nothing to hang up.
        if (c.kind != Kind::FullQueue) {
            EXPECT_TRUE(Eventually([&] { return bus.Connected(); }, 1000));
        }
        // The window's thread still serves it: the bar moves on the screen.
        const kovtest::Rect g = there.Geometry(window);
        // The whole window in its own coordinates, hence 0, 0 and not its place on the screen.
        const kovtest::Rect all{0, 0, g.width, g.height};
        // Taken once the picture has come to rest. Otherwise the last of the first painting could
        // pass for the change that the update should cause.
        const std::vector<std::uint32_t> before = there.SettledPixels(window, all);
        KOVSysProgressHandlerUpdate(handle, 60);
        EXPECT_TRUE(Eventually([&] { return there.Pixels(window, all) != before; }, 3000)) << "the window paints";
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); },
                               kPromptlyMs);
        if (c.kind != Kind::FullQueue) {
            EXPECT_TRUE(Eventually([&] { return bus.HungUp(); }, 1000)) << "given up";
        }
        EXPECT_TRUE(there.WaitUntilNoWindows());
    }
}

// A window that stays open gives a silent bus up after its bound, by itself.
TEST_F(Accessibility, ASilentBusIsGivenUpWhileTheWindowStaysOpen) {
    // The fresh server below gets no property on its root window, so the session variable is the
    // only thing that leads to this bus.
    SilentBus silent;
    ASSERT_TRUE(silent.Ok());
    kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
    ASSERT_TRUE(server.Ok());
    kovtest::XClient there(server.Name().c_str());
    ASSERT_TRUE(there.Ok());
    kovtest::DisplayOverride display(server.Name());
    // The temporary string lives until the end of this statement, which is enough because setenv
    // copies the text.
    EnvironmentOverride session("DBUS_SESSION_BUS_ADDRESS", silent.Address().c_str());
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Patient").c_str(), 100), 0);
    ASSERT_NE(there.WaitForWindow("Patient"), 0u);
    EXPECT_TRUE(Eventually([&] { return silent.Connected(); }, 1000));
    // No Delete has been called yet, so a hang-up seen here is the window's own doing. The 10 s
    // are a wide margin over the 2 s bound.
    EXPECT_TRUE(Eventually([&] { return silent.HungUp(); }, 10000)) << "given up while open";
    // The window must still take an update and go promptly after it has given up the bus.
    KOVSysProgressHandlerUpdate(handle, 50);
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); }, kPromptlyMs);
}


// The root window's resources, as a desktop at another DPI sets them; the
// test display gets its own back afterwards.
class Resources {
public:
    // A null text leaves the display as it is and set_ false. The client is held by reference and
    // has to outlive this object.
    Resources(const kovtest::XClient& on, const char* resources) : on_(on) {
        if (resources == nullptr) return;
        XChangeProperty(on.display(), DefaultRootWindow(on.display()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                        static_cast<int>(std::strlen(resources)));
        XSync(on.display(), False);
        set_ = true;
    }
    ~Resources() {
        // Keeps the round without resources from deleting a property it didn't set.
        if (!set_) return;
        XDeleteProperty(on_.display(), DefaultRootWindow(on_.display()), XA_RESOURCE_MANAGER);
        XSync(on_.display(), False);
    }

private:
    const kovtest::XClient& on_;
    bool set_ = false;
};

// Where a screen reader finds the dialog and its controls: the dialog where
// the window is, each control inside it, at 96 DPI and at 144 (where all of
// it is half as large again); a modal dialog whose message has the focus.
TEST_F(Accessibility, AScreenReaderFindsTheDialogAndItsControlsWhereTheyAreAtAnyDpi) {
    // Empty during the first round and filled at its end. That is how the checks below tell the 96
    // DPI round, which only records, from the 144 DPI round, which compares.
    std::vector<Place> at96;
    // The order matters, since the second round is measured against the first. The cast gives both
    // elements one type, without which the list's type couldn't be deduced.
    for (const char* resources : {static_cast<const char*>(nullptr), "Xft.dpi:\t144\n"}) {
        SCOPED_TRACE(resources != nullptr ? "144 DPI" : "96 DPI");
        // Set before the window is created, so that the resources are there when it opens.
        const Resources dpi(x, resources);
        ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Placed").c_str(), 100), 0);
        const Window window = x.WaitForWindow("Placed");
        ASSERT_NE(window, 0u);
        std::vector<Place> places;
        ASSERT_TRUE(Within(kReaderPatienceMs, [&] {
            places = Places(self);
            return places.size() == 5;
        }));
        // The window's place as the X server reports it, asked by the test's own client. It is the
        // measure for what the accessibility side says.
        const kovtest::Rect g = x.Geometry(window);
        const Place& dialog = places[1];
        EXPECT_EQ(dialog.role, kRoleDialog);
        ASSERT_TRUE(dialog.placed);
        EXPECT_EQ(dialog.screen.left, g.left);
        EXPECT_EQ(dialog.screen.top, g.top);
        EXPECT_EQ(dialog.screen.width, g.width);
        EXPECT_EQ(dialog.screen.height, g.height);
        EXPECT_EQ(dialog.window.left, 0);
        EXPECT_EQ(dialog.window.top, 0);
        EXPECT_EQ(dialog.layer, 7) << "a window";
        EXPECT_EQ(dialog.childAtCentre, kRoleText) << "the message fills the middle";
        EXPECT_FALSE(places[0].placed) << "the application has no place";
        // The three controls. Each must have a size, lie wholly inside the window, and have a
        // screen position equal to the window's corner plus its own offset.
        for (std::size_t i = 2; i < places.size(); ++i) {
            const Place& c = places[i];
            SCOPED_TRACE(c.role);
            ASSERT_TRUE(c.placed);
            EXPECT_GT(c.window.width, 0);
            EXPECT_GT(c.window.height, 0);
            EXPECT_GE(c.window.left, 0);
            EXPECT_GE(c.window.top, 0);
            EXPECT_LE(c.window.left + c.window.width, g.width);
            EXPECT_LE(c.window.top + c.window.height, g.height);
            EXPECT_EQ(c.screen.left, g.left + c.window.left);
            EXPECT_EQ(c.screen.top, g.top + c.window.top);
            EXPECT_EQ(c.layer, 3) << "a widget";
            EXPECT_EQ(c.alpha, 1.0);
            EXPECT_TRUE(c.containsCentre);
            if (!at96.empty()) {
                // The 96 DPI layout scaled by 1.5, each side within a pixel of rounding.
                EXPECT_NEAR(c.window.left, at96[i].window.left * 3 / 2, 2);
                // Integer arithmetic: a top of 11 at 96 DPI gives 11 * 3 / 2 = 16, and 14 to 18 is
                // accepted. The margin of 2 covers this cut-off as well as the layout's own
                // rounding.
                EXPECT_NEAR(c.window.top, at96[i].window.top * 3 / 2, 2);
                EXPECT_NEAR(c.window.width, at96[i].window.width * 3 / 2, 2);
                EXPECT_NEAR(c.window.height, at96[i].window.height * 3 / 2, 2);
            }
        }
        if (!at96.empty()) {
            EXPECT_NEAR(dialog.window.width, at96[1].window.width * 3 / 2, 2);
        }

        const std::vector<Seen> tree = Tree(self, kLibatspi);
        ASSERT_EQ(tree.size(), 5u);
        // Read once more through libatspi, for the states that the places don't carry.
        EXPECT_TRUE(tree[1].Has(kStateModal) && tree[1].Has(kStateActive));
        const Seen* message = Find(tree, kRoleText);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->Has(kStateFocusable) && message->Has(kStateFocused));
        EXPECT_FALSE(Find(tree, kRoleLabel)->Has(kStateFocusable));
        if (at96.empty()) at96 = places;
        kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
        // Both rounds use the same title, so the old window has to be gone before the next round
        // looks for its own.
        EXPECT_TRUE(x.WaitUntilNoWindows());
    }
}

// Under a window manager, which puts the window in a frame of its own
// wherever it likes and moves it: the dialog's screen extents are where the
// window really is, before and after the move, and it has the focus.
TEST_F(Accessibility, UnderAWindowManagerTheExtentsAreWhereTheWindowIsAndFollowAMove) {
    // A server of its own, because a window manager takes over the whole display and would change
    // the conditions for the other tests.
    kovtest::PrivateXvfb server("/usr/share/fonts/X11/misc/");
    ASSERT_TRUE(server.Ok());
    kovtest::XClient there(server.Name().c_str());
    ASSERT_TRUE(there.Ok());
    // SetUp has already checked that this variable is set, so the pointer isn't null here.
    PublishBus(there, std::getenv("KOVSYS_ATSPI_ADDRESS"));
    // Declared after the server and the client, so it is stopped before either of them goes.
    kovtest::Openbox openbox(there, server.Name());
    ASSERT_TRUE(openbox.Running());
    const kovtest::DisplayOverride display(server.Name());  // the readers' display too
    ASSERT_EQ(KOVSysProgressHandlerCreateUIW(&handle, kovtest::W(u"Framed").c_str(), 100), 0);
    // Looks inside the frames, since a window that has been reparented is no longer a direct child
    // of the root window.
    const Window window = kovtest::Openbox::Framed(there, "Framed");
    ASSERT_NE(window, 0u);
    Display* d = there.display();
    // Asks the server where the window's own corner lies in root coordinates, which includes the
    // offset inside the frame. The local x hides the fixture's client of that name.
    const auto onScreen = [&] {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return std::make_pair(x, y);
    };
    // An incomplete tree counts as not there yet, so the waits around this simply try again.
    const auto dialogAt = [&](std::pair<int, int> where) {
        const std::vector<Place> places = Places(self);
        return places.size() == 5 && places[1].screen.left == where.first && places[1].screen.top == where.second;
    };
    // Reparented into openbox's frame first: the window's own corner is inside it.
    Window parent = 0;
    // The parent is kept outside the lambda and filled by each query. The children come along with
    // it and have to be freed each time.
    EXPECT_TRUE(Eventually([&] {
        Window rootReturn = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(d, window, &rootReturn, &parent, &children, &count);
        if (children != nullptr) XFree(children);
        return parent != DefaultRootWindow(d);
    })) << "in a frame";
    // The position is read anew on each try, so it doesn't matter if the window manager is still
    // moving the window.
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return dialogAt(onScreen()); }));
    const std::vector<Place> framed = Places(self);
    ASSERT_EQ(framed.size(), 5u);
    EXPECT_EQ(framed[1].screen.width, there.Geometry(window).width);
    EXPECT_EQ(framed[1].screen.height, there.Geometry(window).height);
    EXPECT_EQ(framed[2].screen.left, framed[1].screen.left + framed[2].window.left);

    const std::pair<int, int> before = onScreen();
    // Standard error is joined to the output, so the empty result also shows that the tool had
    // nothing to complain about.
    EXPECT_EQ(kovtest::atspi::Run("xdotool windowmove " + std::to_string(window) + " 37 59 2>&1"), "");
    // Compared with the old place and not with 37, 59: the window manager decides about the
    // request, and the frame's borders may shift the window's own corner. What counts is that the
    // extents match wherever it ends up.
    EXPECT_TRUE(Eventually([&] { return onScreen() != before; })) << "moved";
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return dialogAt(onScreen()); }))
        << "the extents follow the move to " << onScreen().first << "," << onScreen().second;
    const std::vector<Seen> tree = Tree(self, kLibatspi);
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_TRUE(tree[1].Has(kStateActive)) << "openbox gave it the focus";
    kovtest::ReturnsWithin("Delete", [this] { EXPECT_EQ(KOVSysProgressHandlerDelete(&handle), 0); });
    EXPECT_TRUE(there.WaitUntilNoWindows());
}

// A process that starts another and stops it at the end, by its pid.
class Child {
public:
    // Takes the arguments by value because execvp wants pointers to writable text. The child
    // builds its pointer list from its own copy and ends it with a null pointer, as exec requires.
    // The output file is emptied first.
    Child(std::vector<std::string> argv, const std::string& output) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) dup2(fd, 1);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        // Covers a fork that failed, where there is no process to stop.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Ended() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_ && (pid_ = -1, true); }

private:
    pid_t pid_ = -1;
};

// A file that can't be opened reads as empty text, so callers can poll for a marker without a
// check of their own.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The window's keys reach a screen reader's keystroke listener (through the
// registry) before the window acts on them; one it consumes never reaches
// the window. The surface runs on a thread of its own, as the window's.
TEST_F(Accessibility, AKeystrokeListenerHearsTheWindowsKeysAndWhatItConsumesTheWindowNeverSees) {
    // The template comes first because the window's thread uses its view by reference; the test
    // joins that thread before the template goes.
    kovtest::ProgressTemplate progress;
    ASSERT_TRUE(kovtest::ReadProgressTemplate(u"   1 % (100/0)", u"QUELBRAN TOSKAVIN", 1, progress));
    char heardPath[] = "/tmp/kovsys-keys-XXXXXX";
    const int heardFd = mkstemp(heardPath);
    ASSERT_GE(heardFd, 0);
    // Only the name is needed: the child process opens the file again by its path.
    close(heardFd);
    const std::string heard = heardPath;
    // Return is consumed; Escape and the letter are only heard.
    Child listener({ReaderPath(kLibatspi), "keys", "60", std::to_string(XK_Return)}, heard);
    // Keys sent before the listener is ready would reach the window unheard, and Return would not
    // be consumed.
    ASSERT_TRUE(Within(kReaderPatienceMs, [&] { return FileText(heard).find("ready\n") != std::string::npos; }));

    // Shared between the two threads, hence atomic: the window's thread counts the commands, and
    // the test reads them and sets stop.
    std::atomic<bool> stop{false};
    std::atomic<int> commands[3] = {};  // other, IDOK, IDCANCEL
    kovtest::TestThread windowThread([&] {
        // Opened, used and destroyed on this thread. If it can't be opened the thread ends, and
        // the wait for the window below fails.
        std::unique_ptr<kov::dialoghost::Surface> surface = kov::x11::OpenSurface(progress.view);
        if (!surface) return;
        surface->Show();
        // Tells NextInput whether the last poll found the connection readable. Nothing has been
        // polled at the start, so it begins as false.
        bool readable = false;
        while (!stop.load()) {
            kov::dialoghost::SurfaceInput input{};
            // As long as there is input the loop comes straight back here without polling. Only
            // when NextInput has nothing more does it wait, so input already taken in isn't left
            // lying behind a poll.
            if (surface->NextInput(readable, input)) {
                const WORD id = LOWORD(input.wParam);
                // IDOK is 1 and IDCANCEL is 2, so the id serves as the index; other ids are
                // counted under 0.
                if (input.message == WM_COMMAND) ++commands[id == IDOK || id == IDCANCEL ? id : 0];
                continue;
            }
            pollfd p{surface->Descriptor(), POLLIN, 0};
            // The 20 ms bound the wait, so a change of stop is noticed soon even when no input
            // comes.
            readable = poll(&p, 1, 20) > 0;
        }
    });
    const Window window = x.WaitForWindow("Progress");
    ASSERT_NE(window, 0u);
    // The listener is reached through the registry, so the application has to be listed there
    // before the first key is sent.
    ASSERT_TRUE(Within(kReaderPatienceMs, [&] { return Registered(self); }));
    // xdotool types into the window that has the focus, as no window is named in its command.
    XSetInputFocus(x.display(), window, RevertToPointerRoot, CurrentTime);
    XSync(x.display(), False);
    EXPECT_EQ(kovtest::atspi::Run("xdotool key --delay 30 Return Escape a 2>&1"), "");
    // Keeps the lines that report a key and cuts off the first 4 characters, the word key and its
    // tab.
    const auto lines = [&] {
        std::vector<std::string> keys;
        for (const std::string& line : Split(FileText(heard), '\n')) {
            if (line.rfind("key\t", 0) == 0) keys.push_back(line.substr(4));
        }
        return keys;
    };
    // Three keys, each pressed and released, make six lines. The command from Escape is waited for
    // too, because it comes only after the listener has let the key through.
    EXPECT_TRUE(Within(kReaderPatienceMs, [&] { return lines().size() >= 6 && commands[IDCANCEL].load() == 1; }))
        << FileText(heard);
    const std::vector<std::string> keys = lines();
    ASSERT_GE(keys.size(), 6u);
    const auto fields = [](const std::string& line) { return Split(line, '\t'); };
    const struct {
        const char* type;
        KeySym keysym;
        const char* text;
    } expected[] = {{"pressed", XK_Return, "Return"}, {"released", XK_Return, "Return"},
                    {"pressed", XK_Escape, "Escape"}, {"released", XK_Escape, "Escape"},
                    {"pressed", XK_a, "a"},           {"released", XK_a, "a"}};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(keys[i]);
        const std::vector<std::string> f = fields(keys[i]);
        // The columns are type, keysym, keycode, one that isn't compared here, and the key's text.
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[0], expected[i].type);
        EXPECT_EQ(std::strtoul(f[1].c_str(), nullptr, 10), expected[i].keysym);
        // The keycode depends on the server's keyboard map, so it is asked for and not written
        // down as a number.
        EXPECT_EQ(std::strtoul(f[2].c_str(), nullptr, 10), XKeysymToKeycode(x.display(), expected[i].keysym));
        EXPECT_EQ(f[4], expected[i].text);
    }
    kovtest::SleepMs(300);  // past the bound within which a held key would be let go
    EXPECT_EQ(commands[IDOK].load(), 0) << "the listener consumed Return";
    EXPECT_EQ(commands[IDCANCEL].load(), 1) << "Escape, heard and not consumed, reaches the window";
    // The letter was heard but must not have led to a command.
    EXPECT_EQ(commands[0].load(), 0);
    // Must come before the join, since the window's loop ends only when it sees this flag.
    stop = true;
    windowThread.Join();
    // The listener may still have the file open. Removing the name doesn't disturb it, and its
    // process is stopped when the test returns.
    unlink(heardPath);
}

}  // namespace
