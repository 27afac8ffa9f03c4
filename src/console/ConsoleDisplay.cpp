// SPDX-License-Identifier: MIT
#include "console/ConsoleDisplay.h"

#include "handler/DisplayClaim.h"
#include "console/ConsoleIndicators.h"
#include "platform/Terminal.h"

#include "platform/ConsoleOutput.h"
#include "platform/Utf8.h"
#include "platform/WideLength.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace kov {

namespace {

ConsoleDisplay g_console;
ConsoleIndicators g_indicators;

// Two handlers at once never share the stream; the second shows up once
// the first has ended.
DisplayClaim g_claim;

constexpr std::size_t kTitleUnits = 512;

// Copies n units into out (room for n), with U+FFFD for every control
// (U+0000 to U+001F, U+007F to U+009F) and every lone surrogate: a title
// holds host data such as file names, and must not move the cursor, end the
// line or reach the terminal as an escape sequence.
void PrintableUnits(const KOVSysWideChar* text, std::size_t n, KOVSysWideChar* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
        if (IsHighSurrogate(unit) && i + 1 < n && IsLowSurrogate(static_cast<std::uint16_t>(text[i + 1]))) {
            out[i] = text[i];
            out[i + 1] = text[i + 1];
            ++i;
            continue;
        }
        const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
        const bool lone = IsHighSurrogate(unit) || IsLowSurrogate(unit);
        out[i] = control || lone ? static_cast<KOVSysWideChar>(kReplacementCharacter) : text[i];
    }
}

// The "=" run of a bar `width` columns wide: the truncated share of the width
// plus one, so one "=" at 0 % and width + 1 at 100 %.
int RunLength(float ratio, int width) noexcept {
    // Each step rounds to single precision on its own; no fused multiply-add.
    const float scaled = static_cast<float>(width) * ratio;
    const float count = scaled + 1.0f;
    const int limit = ConsoleBarLimit(width);
    return count >= static_cast<float>(limit) ? limit : static_cast<int>(count);
}

// Columns the run takes between the brackets: the bar, or more when the run
// outgrows it (at 100 % and above).
int RunColumns(float ratio, int width) noexcept { return std::max(RunLength(ratio, width), width); }

bool Owns(const ProgressHandler* handler) noexcept { return g_claim.HeldBy(handler); }

bool WriteOut(std::FILE* stream, const char* bytes, std::size_t length) noexcept;

// What a refused write leaves: a line that can go later is dropped, and the
// next pass writes again; a closed pipe or a full disk won't take the next
// line either. True when it can go later.
bool Refused() noexcept {
    const bool later = WriteCanGoLater(errno);
    if (!later) g_console.failed = true;
    return later;
}

// A console that printed the sequences as text gets no more of them.
void CheckSequencesTaken(const EscapeSequences& escapes, std::uint32_t current, int columns) noexcept {
    if (!escapes.Watching()) return;  // spares formatting the line a second time
    char line[kConsoleLineCapacity];
    const std::size_t length = FormatConsoleBar(line, current, g_console.total, kConsoleBarWidth, columns);
    if (escapes.PrintedAsText(static_cast<int>(length) - 1)) g_indicators.StopSequences();
}

void WriteTitle(const ProgressHandler* handler) noexcept {
    WideChar title[kTitleUnits];
    g_console.titleDue = false;
    if (FormatTitle(title, kTitleUnits, handler) == 0 && !WriteTitleLine(g_console.stream, title)) {
        g_console.titleDue = Refused();
    }
}

// One frame, after the title if that is still due, with the terminal's
// progress (its clear on the finishing pass); false when the stream can't
// take it now.
bool DrawPass(const ProgressHandler* handler, bool finishing = false) noexcept {
    if (g_console.failed) return true;
    if (g_console.titleDue) {
        WriteTitle(handler);
        if (g_console.titleDue || g_console.failed) return g_console.failed;
    }
    // Asked on every pass, so a resized terminal gets its new width at once.
    const int columns = TerminalColumns(g_console.stream);
    const std::uint32_t current = GetCurrent(handler);
    char extra[kTerminalProgressCapacity];
    std::size_t extraLength = g_indicators.ForLine(ConsolePercent(current, g_console.total), finishing, extra);
    const EscapeSequences escapes(g_console.stream, extraLength != 0);
    if (!escapes.ok() && extraLength != 0) {
        extraLength = 0;
        g_indicators.StopSequences();
    }
    if (DrawConsoleBar(g_console.stream, current, g_console.total, kConsoleBarWidth, columns, extra, extraLength)) {
        if (extraLength != 0) CheckSequencesTaken(escapes, current, columns);
        return true;
    }
    const bool later = Refused();
    // The sequence went nowhere: a later line carries it again.
    if (later && extraLength != 0) g_indicators.Dropped();
    return !later;
}

// The last frame and its line feed, waiting a little for a stream that
// can't take them at once.
void FinishingPass(const ProgressHandler* handler) noexcept {
    int tries = 0;
    while (!DrawPass(handler, true) && tries++ < kFinalWriteTries) WaitWritable(g_console.stream, kFinalWriteWaitMs);
    while (!g_console.failed && tries++ < kFinalWriteTries && !WriteOut(g_console.stream, "\n", 1) && Refused()) {
        WaitWritable(g_console.stream, kFinalWriteWaitMs);
    }
}

bool Claim(const ProgressHandler* handler) noexcept {
    if (!g_claim.Take(handler)) return false;
    g_console.stream = stdout;
    g_console.failed = false;
    WriteTitle(handler);
    // Every line of this run, the final one included, is drawn against the
    // total its first line showed.
    g_console.total = GetTotal(handler);
    g_indicators.Start(g_console.stream, handler->environment, handler->services);
    return true;
}

void Release() noexcept {
    g_indicators.End();
    g_console.stream = nullptr;
    g_claim.Release();
}

// Writes and flushes; on a refusal the stream's error flag goes back to what
// the host had, and errno keeps the reason.
bool WriteOut(std::FILE* stream, const char* bytes, std::size_t length) noexcept {
    const bool hadError = std::ferror(stream) != 0;
    errno = 0;
    const bool written = std::fwrite(bytes, 1, length, stream) == length;
    if (std::fflush(stream) == 0 && written) return true;
    const int error = errno;
    if (!hadError) std::clearerr(stream);
    errno = error;
    return false;
}

}  // namespace

bool WriteTitleLine(std::FILE* stream, const WideChar* title) noexcept {
    std::size_t n = WideLength(title);
    if (n >= kTitleUnits) n = kTitleUnits - 1;
    WideChar units[kTitleUnits];
    PrintableUnits(title, n, units);
    if (WriteConsoleLine(stream, units, n)) return true;
    char bytes[Utf8Capacity(kTitleUnits)];
    std::size_t length = Utf16ToUtf8(units, n, bytes);
    bytes[length++] = '\n';
    return WriteOut(stream, bytes, length);
}

int ConsolePercent(std::uint32_t current, std::uint32_t total) noexcept {
    // A total of 0 is complete from the start: draw it as 100 %.
    const float ratio = total == 0 ? 1.0f : static_cast<float>(current) / static_cast<float>(total);
    // Single precision shows in the percent: 30 / 100 is 0.300000012 as a
    // float, times 100 rounds to 30.0000019, whose ceiling is 31. The line has
    // always been computed this way, so 30 of 100 reads 31 %.
    const float percentF = std::ceil(ratio * 100.0f);
    return percentF >= 2147483648.0f ? INT_MAX : static_cast<int>(percentF);
}

std::size_t FormatConsoleBar(char* out, std::uint32_t current, std::uint32_t total, int width,
                             int columns) noexcept {
    width = std::clamp(width, 1, kConsoleBarWidth);
    // A total of 0 is complete from the start: draw it as 100 %.
    const float ratio = total == 0 ? 1.0f : static_cast<float>(current) / static_cast<float>(total);
    const int percent = ConsolePercent(current, total);

    char head[24];
    const int headLength = std::snprintf(head, sizeof head, "\r%3d %% [", percent);
    // "(total/current)": the total comes first, as the line has always shown it.
    char tail[32];
    const int tailLength = std::snprintf(tail, sizeof tail, "] (%u/%u)", static_cast<unsigned>(total),
                                         static_cast<unsigned>(current));

    // On a terminal the line must end before its last column, or the row wraps
    // and every pass leaves a new row behind. The percent and the numbers stay
    // whole; the bar gives way, down to its narrowest, and then the line is cut.
    const int fixed = (headLength - 1) + tailLength;
    const int room = columns - 1;
    const bool fitted = columns > 0 && fixed + RunColumns(ratio, width) > room;
    int bar = width;
    while (fitted && bar > kConsoleNarrowestBar && fixed + RunColumns(ratio, bar) > room) --bar;
    const int run = RunLength(ratio, bar);

    std::size_t length = 0;
    std::memcpy(out, head, static_cast<std::size_t>(headLength));
    length += static_cast<std::size_t>(headLength);
    std::memset(out + length, '=', static_cast<std::size_t>(run));
    length += static_cast<std::size_t>(run);
    if (run < bar) {
        std::memset(out + length, ' ', static_cast<std::size_t>(bar - run));
        length += static_cast<std::size_t>(bar - run);
    }
    std::memcpy(out + length, tail, static_cast<std::size_t>(tailLength));
    length += static_cast<std::size_t>(tailLength);
    if (fitted) {
        // Every fitted line is exactly room columns long, so it covers what a
        // longer one left on the row before.
        const std::size_t end = 1 + static_cast<std::size_t>(room);
        if (length > end) length = end;
        std::memset(out + length, ' ', end - length);
        length = end;
    }
    out[length] = '\0';
    return length;
}

bool DrawConsoleBar(std::FILE* stream, std::uint32_t current, std::uint32_t total, int width,
                    int columns, const char* extra, std::size_t extraLength) noexcept {
    if (stream == nullptr) return false;
    char line[kConsoleLineCapacity + kTerminalProgressCapacity];
    std::size_t length = FormatConsoleBar(line, current, total, width, columns);
    if (extra != nullptr && extraLength <= kTerminalProgressCapacity) {
        std::memcpy(line + length, extra, extraLength);
        length += extraLength;
    }
    return WriteOut(stream, line, length);
}

bool WriteCanGoLater(int error) noexcept { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void ConsoleRenderer(std::int32_t state, std::uint32_t /*value*/, void* data) noexcept {
    const auto* handler = static_cast<const ProgressHandler*>(data);
    switch (state) {
    case StateRunning:
        if (Owns(handler) || Claim(handler)) DrawPass(handler);
        break;
    case StateFinishing:
        if (!Owns(handler)) break;
        FinishingPass(handler);
        Release();
        break;
    default:
        if (Owns(handler) && !g_console.failed) std::fflush(g_console.stream);
        break;
    }
}

}  // namespace kov

extern "C" KOVSYS_API std::int32_t KOVSysProgressHandlerCreateSHW(KOVSysProgressHandle* out,
                                                                  const KOVSysWideChar* title,
                                                                  std::int32_t total) {
    return kov::CreateWithRenderer(out, title, total, &kov::ConsoleRenderer);
}
