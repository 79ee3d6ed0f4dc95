// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

class QQuickItem;

namespace platform::qt {

// A platform view that is drawn by a Qt Quick item; the content view reparents and lays out that item.
class QuickItemHolder {
public:
    virtual ~QuickItemHolder() = default;
    virtual QQuickItem* quickItem() const = 0;
};

} // namespace platform::qt
