// SPDX-License-Identifier: MIT
// The window scenarios on the dialog host alone: windows read from its
// model, keys given as the commands a surface turns them into.
#include "dialog/ProgressWindow.h"
#include "platform/dialoghost/DialogHost.h"

#include "support/DialogHostProbe.h"
#include "support/Eventually.h"
#include "support/WindowScenarios.h"

namespace {

namespace dialoghost = kov::dialoghost;

class ModelProbe : public kovtest::WindowReader {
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

    // A window's controls come with it, from the template.
    std::vector<Id> Windows() override {
        std::vector<Id> ids;
        for (HWND window : dialoghost::LiveWindows()) ids.push_back(reinterpret_cast<Id>(window));
        return ids;
    }
    std::u16string Caption(Id window) override {
        dialoghost::WindowState state;
        return dialoghost::ReadWindow(reinterpret_cast<HWND>(window), state) ? state.caption : std::u16string();
    }
    std::u16string Status(Id window) override { return Control(window, kov::ID_STATUS_TEXT).text; }
    int Bar(Id window) override {
        dialoghost::ControlState bar;
        return dialoghost::ReadControl(reinterpret_cast<HWND>(window), kov::ID_PROGRESS_BAR, bar) ? bar.position : -1;
    }
    std::u16string Message(Id window) override { return Control(window, kov::ID_MESSAGE_BOX).text; }
    bool Released() override { return dialoghost::LiveWindows().empty() && kov::CurrentDialog() == nullptr; }

private:
    static dialoghost::ControlState Control(Id window, int id) {
        dialoghost::ControlState state;
        dialoghost::ReadControl(reinterpret_cast<HWND>(window), id, state);
        return state;
    }
};

std::unique_ptr<kovtest::WindowProbe> MakeModelProbe() { return std::make_unique<ModelProbe>(); }
std::unique_ptr<kovtest::WindowReader> MakeModelReader() { return std::make_unique<ModelProbe>(); }

}  // namespace

namespace kovtest {
INSTANTIATE_TEST_SUITE_P(DialogHost, WindowScenario, ::testing::Values(Host{"model", &MakeModelProbe}));
INSTANTIATE_TEST_SUITE_P(DialogHost, ManyWindowsScenario, ManyWindowsOn(&MakeModelReader));
}  // namespace kovtest
