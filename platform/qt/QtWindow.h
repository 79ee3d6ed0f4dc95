// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/Window.h"
#include "platform/qt/QtInterfaceFile.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class QQuickWindow;

namespace platform::qt {

class QtContentView;

// Style flags besides the resizable one; only the resizable flag changes how the window behaves here.
inline constexpr std::uint64_t kWindowStyleMaskTitled = 1;
inline constexpr std::uint64_t kWindowStyleMaskClosable = 2;
inline constexpr std::uint64_t kWindowStyleMaskMiniaturizable = 4;

// The main window over a QQuickWindow, as the main interface file describes it.
//
// Full screen is whatever the window manager says it is: an entry the program asked for and one it did not
// (the manager's own key, a kiosk rule, wmctrl) both reach the delegate as the will/did pair, once per entry.
// While in full screen the window is kept above ordinary windows; where no window manager does full screen
// (xinit, a bare kiosk) the window takes its screen's geometry itself. Leaving returns to the windowed size.
class QtWindow final : public QObject, public platform::Window {
    Q_OBJECT
public:
    explicit QtWindow(const InterfaceDescription& description);
    ~QtWindow() override;

    QQuickWindow* quickWindow() const noexcept { return window_.get(); }
    void show();

    std::shared_ptr<platform::View> contentView() const override;
    platform::Rect frame() const override;
    void setDelegate(std::weak_ptr<platform::WindowDelegate> delegate) override;
    std::uint64_t styleMask() const override { return styleMask_; }
    // The resizable flag governs resizing: without it the window keeps its size (its minimum and maximum are
    // that size). In full screen the screen sets the size; the fixed size returns when the window leaves it.
    void setStyleMask(std::uint64_t mask) override;
    void toggleFullScreen() override;

    bool isFullScreen() const;
    // Performs a menu item's action, as its key does.
    void performAction(const std::string& action);

    // Puts the window on `screen`: windowed, in the middle of it; in full screen, full screen there (a new
    // entry, with its will/did pair; on Wayland it stays full screen through the move). A window that has not
    // yet been full screen stays windowed.
    void showOnScreen(QScreen* screen);

    // The size the window returns to when it leaves full screen.
    QSize windowedSize() const noexcept { return normalSize_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enterFullScreen();
    void leaveFullScreen();
    void applyResizable();
    void windowStateChanged(Qt::WindowState state);
    void enteredFullScreen();
    void leftFullScreen();
    void geometryChanged();
    void endMovingOutput();
    void confirmFullScreenMove();

    std::unique_ptr<QQuickWindow> window_;
    std::shared_ptr<QtContentView> contentView_;
    std::weak_ptr<platform::WindowDelegate> delegate_;
    std::uint64_t styleMask_ = 0;
    QSize normalSize_; // the size outside full screen
    bool fullScreen_ = false; // the delegate has heard of this entry, and no leaving has been seen since
    bool enteringFullScreen_ = false; // the program asked, and the delegate has heard "will"
    bool hasBeenFullScreen_ = false;
    bool restoring_ = false; // left full screen; until the window is back at its size, on its screen
    // On Wayland: where showOnScreen put the window. The compositor, not the program, places a window there,
    // and Qt asks for full screen on the output the window last entered unless told this one.
    QPointer<QScreen> chosenScreen_;
    bool movingOutput_ = false; // on Wayland: a full-screen window re-shown on another output, until it is back
    bool movingOutputUnconfigured_ = false; // the re-shown window's first, stateless configure has come
    // On X11: the screen a full-screen window was moved to (leave, move, enter), until it is seen full screen
    // there; the window manager may answer the leaving after the entry and so leave the window windowed.
    QPointer<QScreen> movedFullScreenTo_;
    int fullScreenMoveChecks_ = 0;
    struct Key {
        QKeySequence sequence;
        std::string action;
    };
    std::vector<Key> keys_;
};

} // namespace platform::qt
