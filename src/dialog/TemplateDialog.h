// SPDX-License-Identifier: MIT
// A dialog described by an in-memory template in a block of its own.
#pragma once

#include "KOVSysProgressHandler.h"
#include "platform/Services.h"
#include "platform/WinApi.h"

#include <cstddef>
#include <cstdint>

namespace kov {

class ProgressHandler;

class TemplateDialog {
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit TemplateDialog(TemplateCalls& templates) noexcept;
    virtual ~TemplateDialog();

    TemplateDialog(const TemplateDialog&) = delete;
    TemplateDialog& operator=(const TemplateDialog&) = delete;

    // Builds the template and runs it as a modal window on this thread. 0
    // when the window ran and ended with a result other than 0 and -1. What
    // the window is and who updates it is the derived dialog's own.
    virtual int DoModal(const KOVSysWideChar* caption, const KOVSysWideChar* text, const KOVSysWideChar* message,
                        DLGPROC procedure, LPTHREAD_START_ROUTINE updater, ProgressHandler* handler) noexcept = 0;

    // Writes the whole template into the block; 0, or -1 on any failure.
    virtual int BuildTemplate(const KOVSysWideChar* caption, const KOVSysWideChar* text,
                              const KOVSysWideChar* message) noexcept = 0;

    // The header at the cursor; the new cursor, or null when it or the caption doesn't fit.
    std::uint16_t* AddDialogHeader(const KOVSysWideChar* caption, std::uint32_t style, std::int16_t x,
                                   std::int16_t y, std::int16_t cx, std::int16_t cy, std::uint16_t pointSize,
                                   const KOVSysWideChar* typeface, std::uint16_t itemCount) noexcept;

    // One item, from the next 4-byte boundary; the new cursor, or null when
    // its fixed part or its closing unit doesn't fit. A class or text that
    // doesn't fit, or begins with 0xFFFF, goes in as an empty string.
    std::uint16_t* AddDialogItem(std::uint32_t extendedStyle, const KOVSysWideChar* className,
                                 const KOVSysWideChar* text, std::uint32_t style, std::int16_t x, std::int16_t y,
                                 std::int16_t cx, std::int16_t cy, std::uint16_t id) noexcept;

    // What is written so far, to read: the block (for a fixed block also the
    // template's start), the next unit to write, and the block's size.
    const void* block() const noexcept { return block_; }
    const std::uint16_t* cursor() const noexcept { return cursor_; }
    std::size_t capacity() const noexcept { return capacity_; }

protected:
    // The template's start, as the modal call takes it.
    LPCDLGTEMPLATEW Template() const noexcept { return reinterpret_cast<LPCDLGTEMPLATEW>(start_); }
    TemplateCalls& Templates() const noexcept { return templates_; }
    // Moves the cursor forward to `byte`, leaving the units before it as they
    // are (zero in a new block); false past the block or behind the cursor.
    bool SkipTo(std::size_t byte) noexcept;

private:
    std::uint16_t* cursor_ = nullptr;  // next unit to write
    void* block_ = nullptr;            // the block; for a fixed block also its start
    std::size_t capacity_ = kCapacity; // bytes
    TemplateCalls& templates_;
    std::uint16_t* start_ = nullptr;   // the block's locked address
};

}  // namespace kov
