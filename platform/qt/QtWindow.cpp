#include "platform/qt/QtWindow.h"

#include "platform/Application.h"
#include "platform/RunCallback.h"
#include "platform/qt/QtContentView.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <QWindow>

namespace platform::qt {

namespace {
// The toolkit's own bound for a window side (it keeps the constant private).
constexpr int kLargestWindowSide = (1 << 24) - 1;
} // namespace

QtWindow::QtWindow(const InterfaceDescription& description)
    : window_(std::make_unique<QQuickWindow>())
    , normalSize_(description.windowWidth, description.windowHeight)
{
    window_->setTitle(QString::fromStdString(description.windowTitle));
    window_->resize(normalSize_);
    contentView_ = std::make_shared<QtContentView>(window_.get());
    for (const auto& item : description.menu)
        keys_.push_back(
            {QKeySequence::fromString(QString::fromStdString(item.key), QKeySequence::PortableText), item.action});
    window_->installEventFilter(this);
    connect(window_.get(), &QWindow::windowStateChanged, this, &QtWindow::windowStateChanged);
    connect(window_.get(), &QWindow::widthChanged, this, &QtWindow::sizeChanged);
    connect(window_.get(), &QWindow::heightChanged, this, &QtWindow::sizeChanged);
    setStyleMask(kWindowStyleMaskTitled | kWindowStyleMaskClosable | kWindowStyleMaskMiniaturizable
        | (description.windowResizable ? platform::kWindowStyleMaskResizable : 0));
}

QtWindow::~QtWindow()
{
    window_->removeEventFilter(this);
    disconnect(window_.get(), nullptr, this, nullptr);
    contentView_.reset();
}

void QtWindow::show()
{
    window_->show();
}

std::shared_ptr<platform::View> QtWindow::contentView() const
{
    return contentView_;
}

platform::Rect QtWindow::frame() const
{
    const QRect geometry = window_->geometry();
    return {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
}

void QtWindow::setDelegate(std::weak_ptr<platform::WindowDelegate> delegate)
{
    delegate_ = std::move(delegate);
}

void QtWindow::setStyleMask(std::uint64_t mask)
{
    styleMask_ = mask;
    applyResizable();
}

bool QtWindow::isFullScreen() const
{
    return (window_->windowStates() & Qt::WindowFullScreen) != 0;
}

void QtWindow::applyResizable()
{
    if (styleMask_ & platform::kWindowStyleMaskResizable) {
        window_->setMinimumSize(QSize(0, 0));
        window_->setMaximumSize(QSize(kLargestWindowSide, kLargestWindowSide));
        return;
    }
    if (isFullScreen() || enteringFullScreen_)
        return;
    if (!leavingFullScreen_)
        normalSize_ = window_->size();
    window_->setMinimumSize(normalSize_);
    window_->setMaximumSize(normalSize_);
}

void QtWindow::sizeChanged()
{
    if (!isFullScreen() && !enteringFullScreen_ && !leavingFullScreen_)
        normalSize_ = window_->size();
}

void QtWindow::toggleFullScreen()
{
    if (isFullScreen()) {
        leavingFullScreen_ = true;
        window_->showNormal();
        return;
    }
    enteringFullScreen_ = true;
    if (const auto delegate = delegate_.lock())
        platform::runCallback("window will enter full screen", [&] { delegate->windowWillEnterFullScreen(); });
    window_->showFullScreen();
}

void QtWindow::windowStateChanged(Qt::WindowState state)
{
    if (state == Qt::WindowFullScreen) {
        if (!enteringFullScreen_)
            return;
        enteringFullScreen_ = false;
        if (const auto delegate = delegate_.lock())
            platform::runCallback("window did enter full screen", [&] { delegate->windowDidEnterFullScreen(); });
        return;
    }
    // Left full screen, or the window manager would not let it in: the window's own size rules apply again,
    // with the size it had before (its size may still be the screen's at this moment).
    enteringFullScreen_ = false;
    applyResizable();
    leavingFullScreen_ = false;
}

void QtWindow::performAction(const std::string& action)
{
    if (action == "terminate")
        platform::Application::terminate();
    else if (action == "toggleFullScreen")
        toggleFullScreen();
    else if (action == "leaveFullScreen" && isFullScreen())
        toggleFullScreen();
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.get() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const auto& binding : keys_)
            if (binding.sequence == pressed) {
                platform::runCallback(
                    "key " + binding.sequence.toString().toStdString(), [&] { performAction(binding.action); });
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform::qt
