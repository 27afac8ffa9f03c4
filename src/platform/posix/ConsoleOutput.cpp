#include "platform/ConsoleOutput.h"

namespace kov {

// Terminals here take UTF-8 bytes; the caller writes those.
bool WriteConsoleLine(std::FILE*, const KOVSysWideChar*, std::size_t) noexcept { return false; }

}  // namespace kov
