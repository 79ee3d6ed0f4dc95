// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Cursor.h"

#include <QObject>
#include <QPointF>

namespace platform::qt {

// Hides the pointer with a blank override cursor and restores it at the next real movement of the mouse.
class QtCursor final : public QObject, public platform::CursorControl {
    Q_OBJECT
public:
    // Watches the application's events; call once the Qt application object exists.
    QtCursor();
    ~QtCursor() override;

    void setHiddenUntilMouseMoves(bool hidden) override;
    bool isHidden() const noexcept { return hidden_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();

    bool hidden_ = false;
    // Where the pointer was when it was hidden: a window that changes size or state under a resting pointer
    // makes the toolkit report a motion that is none.
    QPointF hiddenAt_;
};

} // namespace platform::qt
