// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <mutex>
#include <utility>

// The atomic accessors of the system's classes: one guard per object, taken by getter and setter alike.

// A getter's own copy of the field, so a value once returned stays valid across a later set.
template <typename T> T copyUnderGuard(std::mutex& guard, const T& field)
{
    std::lock_guard lock(guard);
    return field;
}

// Swaps a new value into the field under the guard and lets the old one go after the guard is released:
// releasing the last reference may run a destructor that calls back into the object.
template <typename T> void exchangeUnderGuard(std::mutex& guard, T& field, T value)
{
    {
        std::lock_guard lock(guard);
        std::swap(field, value);
    }
}
