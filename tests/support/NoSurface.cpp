// Linked into the tests that read windows from the message-loop model: they
// need no pixels, so nothing is drawn, whatever DISPLAY says.
#include "platform/headless/WindowHost.h"

namespace {

const bool kModelOnly = [] {
    kov::headless::UseSurfaces(nullptr);
    return true;
}();

}  // namespace
