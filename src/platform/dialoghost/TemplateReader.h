// SPDX-License-Identifier: MIT
// Reads an in-memory dialog template into the dialog host's window model.
#pragma once

namespace kov::dialoghost {

struct Window;

// False for a template that is malformed, reads past the template block, or
// whose copies can't be allocated.
bool ReadTemplate(const void* dialogTemplate, Window& window) noexcept;

}  // namespace kov::dialoghost
