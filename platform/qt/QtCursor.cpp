// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/QtCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>

namespace platform::qt {

QtCursor::QtCursor()
{
    // A filter on the application object sees events before their receivers do, whichever window
    // they are for.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

QtCursor::~QtCursor()
{
    if (hidden_ && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

void QtCursor::setHiddenUntilMouseMoves(bool hidden)
{
    if (!hidden) {
        show();
        return;
    }
    // Override cursors form a stack: a second push would need a second restore, while show() pops
    // just one.
    if (hidden_)
        return;
    hidden_ = true;
    hiddenAt_ = QCursor::pos();
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
}

void QtCursor::show()
{
    if (!hidden_)
        return;
    hidden_ = false;
    QGuiApplication::restoreOverrideCursor();
}

bool QtCursor::eventFilter(QObject* watched, QEvent* event)
{
    // Every window sees the same motion; only a window's own event counts once.
    if (hidden_ && event->type() == QEvent::MouseMove && watched->isWindowType()) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Hidden at (400, 300), a motion reported at (400, 300) keeps the pointer hidden, and one
        // at (401, 300) brings it back.
        if (move->globalPosition() != hiddenAt_)
            show();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform::qt
