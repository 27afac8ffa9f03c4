// SPDX-License-Identifier: MIT
// The console bar's own way to standard output, and the terminal or console
// behind it, where the system has one.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kov {

// A C runtime descriptor of the library's own: POSIX's, or the Windows CRT's.
struct ConsoleDescriptorKind {
    using Type = int;
    static int Invalid() noexcept { return -1; }
    static void Close(int descriptor) noexcept;
};

// One run's output: a duplicate of the descriptor behind the host's standard
// output stream, taken at the run's first pass. The library only ever
// flushes the host's FILE, so its orientation, buffering and error flag stay
// the host's; and a host that closes or replaces descriptor 1 meanwhile
// sends the bar nowhere else.
class ConsoleStream {
public:
    enum class Result {
        Written,  // all of it
        Later,    // nothing: the stream can't take it now (full, or a signal came)
        Failed,   // it won't take more: a closed reader, a full disk
    };

    ConsoleStream() noexcept = default;
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;
    ~ConsoleStream() { Close(); }

    // Flushes host and duplicates its descriptor (close-on-exec, above 2);
    // false when there is none to duplicate.
    bool Open(std::FILE* host) noexcept;
    // Also ends what EndLineAtExit armed; a descriptor the process's exit
    // has taken over is left to it.
    void Close() noexcept;
    bool IsOpen() const noexcept { return descriptor_.valid(); }

    // Flushes the host's stream, so its own buffered lines come first, then
    // writes the bytes (fewer than PIPE_BUF) whole, waiting up to waitMs for
    // the stream to take them. A stream that takes only a part gets a little
    // longer for the rest, so an escape sequence is never left open.
    Result Write(const char* bytes, std::size_t n, std::uint32_t waitMs) noexcept;

    // Text and a line feed through the console's wide output, where the
    // stream is a console that takes it; false (nothing written) otherwise.
    bool WriteConsoleLine(const KOVSysWideChar* text, std::size_t n) noexcept;

    // Columns of the terminal or console behind the stream; 0 when there is
    // none (a file, a pipe) or its width is unknown.
    int Columns() const noexcept;

    // A terminal or a console, not a file or a pipe.
    bool IsTerminal() const noexcept;

    // On a terminal, from now until Close: if the process exits first, its
    // exit ends the bar's line, sending the terminal's progress clear first
    // when `clear`, without waiting for the worker. Called again to change
    // `clear`. Nothing on a file or a pipe.
    void EndLineAtExit(bool clear) noexcept;
    // The run ends its line itself from here on; false when the process's
    // exit has ended it already (and the run writes nothing more).
    bool ReleaseLineAtExit() noexcept;

    // The system's handle for console calls (Windows' HANDLE); null off Windows.
    void* Native() const noexcept { return native_; }

private:
    std::FILE* host_ = nullptr;
    UniqueHandle<ConsoleDescriptorKind> descriptor_;
    void* native_ = nullptr;
    bool lineAtExit_ = false;
};

// How long one frame waits for a stream that can't take it, before it is
// dropped and the next pass draws afresh.
inline constexpr std::uint32_t kFrameWaitMs = 20;
// How long the last line waits, and the rest of a frame that went in part.
inline constexpr std::uint32_t kFinalWriteWaitMs = 1000;
// How long the process's exit waits for the terminal to take the line's end.
inline constexpr std::uint32_t kExitWriteWaitMs = 100;

}  // namespace kov
