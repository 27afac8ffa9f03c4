// SPDX-License-Identifier: MIT
// The dialog host's registries: live objects of one kind in a list linked
// through their `next`, found by handle value.
#pragma once

#include <cstdint>

namespace kov::dialoghost {

// The live objects of one kind, kept in a list linked through their `next`
// and found by handle value. Under the lock that guards the list.
template <class Node>
Node* FindByHandle(Node* head, std::uintptr_t handle) noexcept {
    if (handle == 0) return nullptr;
    for (Node* n = head; n != nullptr; n = n->next) {
        if (n->handle == handle) return n;
    }
    return nullptr;
}

template <class Node>
void Unlink(Node*& head, Node* node) noexcept {
    for (Node** at = &head; *at != nullptr; at = &(*at)->next) {
        if (*at == node) {
            *at = node->next;
            return;
        }
    }
}

}  // namespace kov::dialoghost
