// SPDX-License-Identifier: MIT
#include "console/ConsoleDisplay.h"

#include "handler/DisplayClaim.h"
#include "console/ConsoleIndicators.h"
#include "platform/Terminal.h"

#include "platform/ConsoleOutput.h"
#include "platform/Utf8.h"
#include "platform/WideLength.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kov {

namespace {

// Never destroyed: a worker still drawing while the process exits must find
// its descriptor open, not closed and its number given to another file.
union LastingDisplay {
    LastingDisplay() : display() {}
    ~LastingDisplay() {}
    ConsoleDisplay display;
} g_lasting;
ConsoleDisplay& g_console = g_lasting.display;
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

// The title's printable units, cut at 511, into out (kTitleUnits); how many.
std::size_t PrintableTitle(const WideChar* title, WideChar* out) noexcept {
    std::size_t n = WideLength(title);
    if (n >= kTitleUnits) n = kTitleUnits - 1;
    PrintableUnits(title, n, out);
    return n;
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

// What a refused write leaves: a line that can go later is dropped, and the
// next pass writes again; a closed pipe or a full disk won't take the next
// line either. True when it can go later.
bool Later(ConsoleStream::Result result) noexcept {
    if (result == ConsoleStream::Result::Failed) g_console.failed = true;
    return result == ConsoleStream::Result::Later;
}

// No more sequences for this run, and none at the process's exit.
void StopSequences() noexcept {
    g_indicators.StopSequences();
    g_console.out.EndLineAtExit(false);
}

// A console that printed the sequences as text gets no more of them.
void CheckSequencesTaken(const EscapeSequences& escapes, std::uint32_t current, int columns) noexcept {
    if (!escapes.Watching()) return;  // spares formatting the line a second time
    char line[kConsoleLineCapacity];
    const std::size_t length = FormatConsoleBar(line, current, g_console.total, kConsoleBarWidth, columns);
    if (escapes.PrintedAsText(static_cast<int>(length) - 1)) StopSequences();
}

void WriteTitle(const ProgressHandler* handler, std::uint32_t waitMs) noexcept {
    WideChar title[kTitleUnits];
    g_console.titleDue = false;
    if (FormatTitle(title, kTitleUnits, handler) != 0) return;
    const ConsoleStream::Result result = WriteTitleLine(g_console.out, title, waitMs);
    if (result != ConsoleStream::Result::Written) g_console.titleDue = Later(result);
}

// One frame, after the title if that is still due, with the terminal's
// progress (its clear on the finishing pass); false when the stream can't
// take it within waitMs. *ended: the finishing pass's line feed went with it.
bool DrawPass(const ProgressHandler* handler, std::uint32_t waitMs, bool finishing = false,
              bool* ended = nullptr) noexcept {
    if (g_console.failed) return true;
    if (g_console.titleDue) {
        WriteTitle(handler, waitMs);
        if (g_console.titleDue || g_console.failed) return g_console.failed;
    }
    // Asked on every pass, so a resized terminal gets its new width at once.
    const int columns = g_console.out.Columns();
    const std::uint32_t current = GetCurrent(handler);
    char extra[kConsoleExtraCapacity];
    std::size_t sequences = g_indicators.ForLine(ConsolePercent(current, g_console.total), finishing, extra);
    const EscapeSequences escapes(g_console.out, sequences != 0);
    if (!escapes.ok() && sequences != 0) {
        sequences = 0;
        StopSequences();
    }
    // The last line takes its line feed in the same write, but where the
    // cursor is looked at right after the line (a console watched for
    // sequences printed as text).
    const bool ends = finishing && !escapes.Watching();
    std::size_t extraLength = sequences;
    if (ends) extra[extraLength++] = '\n';
    const ConsoleStream::Result result = DrawConsoleBar(g_console.out, current, g_console.total, kConsoleBarWidth,
                                                        columns, extra, extraLength, waitMs);
    if (result == ConsoleStream::Result::Written) {
        if (sequences != 0) CheckSequencesTaken(escapes, current, columns);
        if (ended != nullptr) *ended = ends;
        return true;
    }
    const bool later = Later(result);
    // The sequence went nowhere: a later line carries it again.
    if (later && sequences != 0) g_indicators.Dropped();
    return !later;
}

// The last frame and its line feed, waiting up to kFinalWriteWaitMs in all
// for a stream that can't take them at once, then giving up.
void FinishingPass(const ProgressHandler* handler) noexcept {
    // The process's exit has ended the line already, and the process is going.
    if (!g_console.out.ReleaseLineAtExit()) return;
    const std::uint64_t deadline = SteadyMilliseconds() + kFinalWriteWaitMs;
    const auto left = [deadline] {
        const std::uint64_t now = SteadyMilliseconds();
        return static_cast<std::uint32_t>(now >= deadline ? 0 : deadline - now);
    };
    bool ended = false;
    bool drawn = DrawPass(handler, left(), true, &ended);
    while (!drawn && left() > 0) drawn = DrawPass(handler, left(), true, &ended);
    if (!drawn || ended || g_console.failed) return;
    ConsoleStream::Result result = g_console.out.Write("\n", 1, left());
    while (Later(result) && left() > 0) result = g_console.out.Write("\n", 1, left());
}

bool Claim(const ProgressHandler* handler) noexcept {
    if (!g_claim.Take(handler)) return false;
    g_console.titleDue = false;
    // Standard output as it is now: from here on the bar has a descriptor of its own.
    g_console.failed = !g_console.out.Open(stdout);
    if (!g_console.failed) WriteTitle(handler, kFrameWaitMs);
    // Every line of this run, the final one included, is drawn against the
    // total its first line showed.
    g_console.total = GetTotal(handler);
    g_indicators.Start(g_console.out, handler->environment, handler->display.console);
    g_console.out.EndLineAtExit(g_indicators.SendsSequences());
    return true;
}

void Release() noexcept {
    g_indicators.End();
    g_console.out.Close();
    g_claim.Release();
}

}  // namespace

std::size_t FormatTitleLine(const WideChar* title, char* out) noexcept {
    WideChar units[kTitleUnits];
    const std::size_t n = PrintableTitle(title, units);
    std::size_t length = Utf16ToUtf8(units, n, out);
    out[length++] = '\n';
    return length;
}

ConsoleStream::Result WriteTitleLine(ConsoleStream& stream, const WideChar* title, std::uint32_t waitMs) noexcept {
    if (!stream.IsOpen()) return ConsoleStream::Result::Failed;
    WideChar units[kTitleUnits];
    const std::size_t n = PrintableTitle(title, units);
    if (stream.WriteConsoleLine(units, n)) return ConsoleStream::Result::Written;
    char bytes[kTitleLineCapacity];
    return stream.Write(bytes, FormatTitleLine(title, bytes), waitMs);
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

ConsoleStream::Result DrawConsoleBar(ConsoleStream& stream, std::uint32_t current, std::uint32_t total, int width,
                                     int columns, const char* extra, std::size_t extraLength,
                                     std::uint32_t waitMs) noexcept {
    if (!stream.IsOpen()) return ConsoleStream::Result::Failed;
    char line[kConsoleLineCapacity + kConsoleExtraCapacity];
    std::size_t length = FormatConsoleBar(line, current, total, width, columns);
    if (extra != nullptr && extraLength <= kConsoleExtraCapacity) {
        std::memcpy(line + length, extra, extraLength);
        length += extraLength;
    }
    return stream.Write(line, length, waitMs);
}

void ConsoleRenderer(std::int32_t state, std::uint32_t /*value*/, void* data) noexcept {
    const auto* handler = static_cast<const ProgressHandler*>(data);
    switch (state) {
    case StateRunning:
        if (Owns(handler) || Claim(handler)) DrawPass(handler, kFrameWaitMs);
        break;
    case StateFinishing:
        if (!Owns(handler)) break;
        FinishingPass(handler);
        Release();
        break;
    default:
        if (Owns(handler) && !g_console.failed) std::fflush(stdout);
        break;
    }
}

}  // namespace kov

extern "C" KOVSYS_API std::int32_t KOVSysProgressHandlerCreateSHW(KOVSysProgressHandle* out,
                                                                  const KOVSysWideChar* title,
                                                                  std::int32_t total) {
    return kov::CreateWithRenderer(out, title, total, &kov::ConsoleRenderer, kov::SystemWorkers(),
                                   kov::SystemDisplay());
}
