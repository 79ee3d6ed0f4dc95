#include "platform/qt/QtWindow.h"

#include "platform/Application.h"
#include "platform/DispatchBoundary.h"
#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/qt/QtContentView.h"
#include "platform/qt/X11WindowManager.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace platform::qt {

namespace {
// The toolkit's own bound for a window side (it keeps the constant private).
constexpr int kLargestWindowSide = (1 << 24) - 1;

// After a full-screen window moved to another screen on X11: how often it is looked at, and how many times, to
// ask for full screen again when it is not.
constexpr int kFullScreenMoveCheckMs = 1000;
constexpr int kFullScreenMoveChecks = 3;

// A window of `size` in the middle of `area`; one larger than the area keeps its top left corner inside it.
QRect centred(QSize size, const QRect& area)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(area.center());
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    return placed;
}

// No window manager answers a full-screen request on this X display: the window is its own manager.
bool managesItself(const QWindow& window)
{
    return x11::isX11() && !x11::windowManagerDoesFullScreen(window);
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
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
    for (const auto changed : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window_.get(), changed, this, &QtWindow::geometryChanged);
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
    const bool wasResizable = (styleMask_ & platform::kWindowStyleMaskResizable) != 0;
    styleMask_ = mask;
    // A windowed window that stops being resizable keeps the size it has now; in or around full screen the
    // size it has is the screen's, not its own.
    if (wasResizable && !(mask & platform::kWindowStyleMaskResizable) && !fullScreen_ && !enteringFullScreen_
        && !restoring_)
        normalSize_ = window_->size();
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
    if (fullScreen_ || enteringFullScreen_)
        return;
    window_->setMinimumSize(normalSize_);
    window_->setMaximumSize(normalSize_);
}

void QtWindow::toggleFullScreen()
{
    if (isFullScreen())
        leaveFullScreen();
    else
        enterFullScreen();
}

void QtWindow::enterFullScreen()
{
    if (!restoring_ && (styleMask_ & platform::kWindowStyleMaskResizable))
        normalSize_ = window_->size();
    enteringFullScreen_ = true;
    if (const auto delegate = delegate_.lock())
        platform::runAtDispatchBoundary(
            "window will enter full screen", [&] { delegate->windowWillEnterFullScreen(); });
    // Qt names the window's screen in its xdg_toplevel.set_fullscreen; that is the output the surface last
    // entered (the compositor's pick when the window opened) unless the chosen one is set again here.
    if (chosenScreen_ && QGuiApplication::screens().contains(chosenScreen_.data())
        && window_->screen() != chosenScreen_)
        window_->setScreen(chosenScreen_);
    window_->showFullScreen();
}

void QtWindow::leaveFullScreen()
{
    movedFullScreenTo_.clear();
    window_->showNormal();
}

// Qt reports a state more than once for one change (once when asked, again when the window manager
// confirms it), and reports the manager's own changes the same way: only a change of full screen counts.
void QtWindow::windowStateChanged(Qt::WindowState state)
{
    const bool full = state == Qt::WindowFullScreen;
    if (movingOutput_) {
        // Being shown again on another output: Qt repeats the asked state at once, the new toplevel's first
        // configure may carry no state (not a leaving), and the compositor's full screen ends the move.
        if (!full)
            movingOutputUnconfigured_ = true;
        else if (movingOutputUnconfigured_)
            endMovingOutput();
        return;
    }
    if (full && !fullScreen_)
        enteredFullScreen();
    else if (!full && fullScreen_)
        leftFullScreen();
    else if (!full && enteringFullScreen_) {
        enteringFullScreen_ = false; // the window manager would not let it in
        applyResizable();
    }
}

void QtWindow::enteredFullScreen()
{
    const auto delegate = delegate_.lock();
    // An entry the program did not ask for hears "will" now, as late as it can be heard: the manager has
    // already begun. Lifting the fixed size lets the manager give the window the whole screen.
    if (!enteringFullScreen_) {
        enteringFullScreen_ = true;
        if (delegate)
            platform::runAtDispatchBoundary(
                "window will enter full screen", [&] { delegate->windowWillEnterFullScreen(); });
    }
    fullScreen_ = true;
    hasBeenFullScreen_ = true;
    restoring_ = false;
    enteringFullScreen_ = false;
    if (QScreen* screen = window_->screen(); screen && managesItself(*window_))
        window_->setGeometry(screen->geometry());
    // Without this a window opened later (a player's) covers the display until someone clicks it.
    x11::setKeepAbove(*window_, true);
    if (delegate)
        platform::runAtDispatchBoundary("window did enter full screen", [&] { delegate->windowDidEnterFullScreen(); });
}

void QtWindow::leftFullScreen()
{
    fullScreen_ = false;
    enteringFullScreen_ = false;
    restoring_ = true;
    x11::setKeepAbove(*window_, false);
    // The window's own size rules apply again, with the size it had before (its size may still be the
    // screen's at this moment).
    applyResizable();
    if (QScreen* screen = window_->screen(); screen && managesItself(*window_))
        window_->setGeometry(centred(normalSize_, screen->availableGeometry()));
}

// After leaving full screen the window manager puts the window back where it keeps it; make sure that is
// the windowed size and on the screen (a window whose edge is off screen cannot be reached).
void QtWindow::geometryChanged()
{
    if (movingOutput_ && chosenScreen_ && isFullScreen() && window_->geometry() == chosenScreen_->geometry())
        endMovingOutput();
    if (!restoring_ || isFullScreen())
        return;
    if (!(styleMask_ & platform::kWindowStyleMaskResizable) && window_->size() != normalSize_) {
        window_->resize(normalSize_);
        return;
    }
    QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window_->frameGeometry();
    if (!area.contains(frame))
        window_->setFramePosition(centred(frame.size(), area).topLeft());
    restoring_ = false;
}

void QtWindow::showOnScreen(QScreen* screen)
{
    if (!screen)
        return;
    if (fullScreen_) {
        if (window_->screen() == screen && window_->geometry() == screen->geometry())
            return;
        if (managesItself(*window_)) {
            window_->setScreen(screen);
            window_->setGeometry(screen->geometry());
            return;
        }
        if (isWayland()) {
            // Qt asks the compositor for full screen, naming the output, only when the state changes, and
            // reports leaving before the compositor has answered, so leaving and entering again sends nothing.
            // A new toplevel asks afresh, on the window's screen: the window stays full screen throughout.
            chosenScreen_ = screen;
            movingOutput_ = true;
            movingOutputUnconfigured_ = false;
            window_->hide();
            window_->setScreen(screen);
            window_->showFullScreen();
            return;
        }
        // A window manager keeps a full-screen window on its monitor: leave, move, and enter again there.
        leaveFullScreen();
        movedFullScreenTo_ = screen;
        fullScreenMoveChecks_ = 0;
        QTimer::singleShot(kFullScreenMoveCheckMs, this, &QtWindow::confirmFullScreenMove);
    }
    if (isWayland())
        chosenScreen_ = screen;
    window_->setScreen(screen);
    window_->setGeometry(centred(normalSize_, screen->availableGeometry()));
    if (hasBeenFullScreen_)
        enterFullScreen();
}

// Under load openbox has been seen to apply the leaving after the entry that followed it, so the moved window
// ended windowed on its new screen: for a few seconds after the move, a window that is not full screen asks
// again, unless someone asked the program to leave meanwhile.
void QtWindow::confirmFullScreenMove()
{
    QScreen* screen = movedFullScreenTo_.data();
    if (!screen || !QGuiApplication::screens().contains(screen))
        return;
    const std::string name = escapedLogLine(screen->name().toStdString());
    if (fullScreenMoveChecks_++ >= kFullScreenMoveChecks) {
        movedFullScreenTo_.clear();
        if (!isFullScreen())
            platform::log("full screen on " + name + " was not given after moving there; the window stays windowed");
        return;
    }
    if (!isFullScreen()) {
        platform::log("full screen on " + name + " did not take after moving there; asking again");
        window_->setScreen(screen);
        enterFullScreen();
    }
    QTimer::singleShot(kFullScreenMoveCheckMs, this, &QtWindow::confirmFullScreenMove);
}

void QtWindow::endMovingOutput()
{
    movingOutput_ = false;
    movingOutputUnconfigured_ = false;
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
                platform::runAtDispatchBoundary(
                    "key " + binding.sequence.toString().toStdString(), [&] { performAction(binding.action); });
                return true;
            }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform::qt
