#pragma once

#include "platform/Window.h"
#include "platform/qt/QtInterfaceFile.h"

#include <QKeySequence>
#include <QObject>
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyResizable();
    void windowStateChanged(Qt::WindowState state);
    void sizeChanged();

    std::unique_ptr<QQuickWindow> window_;
    std::shared_ptr<QtContentView> contentView_;
    std::weak_ptr<platform::WindowDelegate> delegate_;
    std::uint64_t styleMask_ = 0;
    QSize normalSize_; // the size outside full screen
    bool enteringFullScreen_ = false;
    bool leavingFullScreen_ = false; // until the window is out: its size is still the screen's
    struct Key {
        QKeySequence sequence;
        std::string action;
    };
    std::vector<Key> keys_;
};

} // namespace platform::qt
