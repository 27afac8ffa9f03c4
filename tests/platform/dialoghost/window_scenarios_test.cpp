// SPDX-License-Identifier: MIT
// The window scenarios on the dialog host alone: windows read from its
// model, keys given as the commands a surface turns them into.
#include "platform/dialoghost/DialogHost.h"

#include "support/DialogHostProbe.h"
#include "support/Eventually.h"
#include "support/WindowScenarios.h"

namespace {

namespace dialoghost = kov::dialoghost;

class ModelProbe : public kovtest::WindowProbe {
public:
    Id Find(const std::u16string& caption) override {
        HWND window = nullptr;
        kovtest::Eventually([&] { return (window = dialoghost::FindWindowByCaption(caption.c_str())) != nullptr; });
        return reinterpret_cast<Id>(window);
    }
    bool Exists(Id window) override { return dialoghost::IsWindow(reinterpret_cast<HWND>(window)) != FALSE; }
    void PressEnterAndEscape(Id window) override {
        const HWND hwnd = reinterpret_cast<HWND>(window);
        dialoghost::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        dialoghost::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    }
    int Count() override { return static_cast<int>(dialoghost::LiveWindows().size()); }
};

std::unique_ptr<kovtest::WindowProbe> MakeModelProbe() { return std::make_unique<ModelProbe>(); }

}  // namespace

namespace kovtest {
INSTANTIATE_TEST_SUITE_P(DialogHost, WindowScenario, ::testing::Values(&MakeModelProbe));
}  // namespace kovtest
