// SPDX-License-Identifier: MIT
// A dialog described by an in-memory template in a block of its own.
#pragma once

#include "handler/ProgressHandler.h"
#include "platform/Services.h"
#include "platform/WinApi.h"

#include <cstddef>
#include <cstdint>

namespace kov {

class TemplateDialog {
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit TemplateDialog(Services& services_ = SystemServices()) noexcept;
    virtual ~TemplateDialog();

    TemplateDialog(const TemplateDialog&) = delete;
    TemplateDialog& operator=(const TemplateDialog&) = delete;

    // Builds the template and runs it as a modal window on this thread.
    // 0 when the window ran and ended with a result other than 0 and -1.
    virtual int DoModal(const WideChar* caption, const WideChar* text, const WideChar* message,
                        DLGPROC procedure, LPTHREAD_START_ROUTINE updater, ProgressHandler* handler) noexcept;

    // Writes the whole template into the block; 0, or -1 on any failure.
    virtual int BuildTemplate(const WideChar* caption, const WideChar* text, const WideChar* message) noexcept = 0;

    // The header at the cursor; the new cursor, or null when it or the caption doesn't fit.
    std::uint16_t* AddDialogHeader(const WideChar* caption, std::uint32_t style, std::int16_t x, std::int16_t y,
                                   std::int16_t cx, std::int16_t cy, std::uint16_t pointSize,
                                   const WideChar* typeface, std::uint16_t itemCount) noexcept;

    // One item, from the next 4-byte boundary; the new cursor, or null when
    // its fixed part or its closing unit doesn't fit. A class or text that
    // doesn't fit, or begins with 0xFFFF, goes in as an empty string.
    std::uint16_t* AddDialogItem(std::uint32_t extendedStyle, const WideChar* className, const WideChar* text,
                                 std::uint32_t style, std::int16_t x, std::int16_t y, std::int16_t cx,
                                 std::int16_t cy, std::uint16_t id) noexcept;

    std::uint16_t* cursor = nullptr;  // next unit to write
    void* block = nullptr;            // the block; for a fixed block also its start
    std::size_t capacity = kCapacity; // bytes
    Services& services;

protected:
    std::uint16_t* start_ = nullptr;  // the block's locked address
};

}  // namespace kov
