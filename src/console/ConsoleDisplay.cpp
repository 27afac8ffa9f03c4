#include "console/ConsoleDisplay.h"

#include "console/Utf8.h"
#include "platform/ConsoleOutput.h"
#include "platform/WideLength.h"

#include <climits>
#include <cmath>

namespace kov {

namespace {

ConsoleDisplay g_console;

constexpr std::size_t kTitleUnits = 512;

}  // namespace

void WriteTitleLine(std::FILE* stream, const WideChar* title) noexcept {
    std::size_t n = WideLength(title);
    if (WriteConsoleLine(stream, title, n)) return;
    char bytes[Utf8Capacity(kTitleUnits)];
    if (n >= kTitleUnits) n = kTitleUnits - 1;
    const std::size_t length = Utf16ToUtf8(title, n, bytes);
    std::fwrite(bytes, 1, length, stream);
    std::fputc('\n', stream);
}

void DrawConsoleBar(std::FILE* stream, std::uint32_t current, std::uint32_t total, int width) noexcept {
    if (stream == nullptr) return;
    // A total of 0 is complete from the start: draw it as 100 %.
    const float ratio = total == 0 ? 1.0f : static_cast<float>(current) / static_cast<float>(total);
    // Each step rounds to single precision on its own; no fused multiply-add.
    const float scaled = static_cast<float>(width) * ratio;
    const float countF = scaled + 1.0f;
    const float percentF = std::ceil(ratio * 100.0f);

    const int limit = ConsoleBarLimit(width);
    const int count = countF >= static_cast<float>(limit) ? limit : static_cast<int>(countF);
    const int percent = percentF >= 2147483648.0f ? INT_MAX : static_cast<int>(percentF);

    std::fprintf(stream, "\r%3d %% [", percent);
    for (int i = 0; i < count; ++i) std::fputc('=', stream);
    if (static_cast<unsigned>(count) < static_cast<unsigned>(width)) {
        for (int i = count; i < width; ++i) std::fputc(' ', stream);
    }
    std::fprintf(stream, "] (%u/%u)", static_cast<unsigned>(total), static_cast<unsigned>(current));
    std::fflush(stream);
}

void ConsoleRenderer(std::int32_t state, std::uint32_t /*value*/, void* data) noexcept {
    auto* handler = static_cast<ProgressHandler*>(data);
    switch (state) {
    case StateRunning:
        if (g_console.stream == nullptr) {
            g_console.stream = stdout;
            WideChar title[kTitleUnits];
            if (FormatTitle(title, kTitleUnits, handler) == 0) WriteTitleLine(g_console.stream, title);
            g_console.total = GetTotal(handler);
        }
        DrawConsoleBar(g_console.stream, GetCurrent(handler), g_console.total, kConsoleBarWidth);
        std::fflush(g_console.stream);
        break;
    case StateFinishing:
        DrawConsoleBar(g_console.stream, GetCurrent(handler), g_console.total, kConsoleBarWidth);
        if (g_console.stream != nullptr) {
            std::fputs("\n", g_console.stream);
            std::fflush(g_console.stream);
            g_console.stream = nullptr;
        }
        break;
    default:
        if (g_console.stream != nullptr) std::fflush(g_console.stream);
        break;
    }
}

}  // namespace kov

extern "C" KOVSYS_API std::int32_t KOVSysProgressHandlerCreateSHW(KOVSysProgressHandle* out,
                                                                  const KOVSysWideChar* title,
                                                                  std::int32_t total) {
    return kov::CreateWithRenderer(out, title, total, &kov::ConsoleRenderer);
}
