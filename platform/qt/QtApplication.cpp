/*
 * Starts the program from its interface file and keeps the delegate, the window and the screen
 * follower alive around Qt's event loop. run() checks the file and the delegate class before it
 * makes a window, then enters the loop. terminate() ends the loop through a queued call, and
 * shutDown(), which the destructor also calls, may run twice because it only resets pointers.
 */
#include "platform/qt/QtApplication.h"

#include "platform/DispatchBoundary.h"
#include "platform/Log.h"
#include "platform/PlatformError.h"
#include "platform/qt/QtInterfaceFile.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/ScreenPlacement.h"

#include <QGuiApplication>
#include <QTimer>

namespace platform::qt {

QtApplication::QtApplication() = default;

QtApplication::~QtApplication()
{
    shutDown();
}

int QtApplication::run(const std::optional<std::string>& interfaceFilePath)
{
    if (!interfaceFilePath) {
        platform::log("ravezavo: the main interface file MainMenu.interface is missing from the resources");
        return 1;
    }
    InterfaceDescription description;
    try {
        description = loadInterfaceFile(*interfaceFilePath);
    } catch (const PlatformError& error) {
        platform::log(std::string("ravezavo: the main interface file cannot be used: ") + error.what());
        return 1;
    }
    delegate_ = platform::Application::makeDelegate(description.delegateClass);
    if (!delegate_) {
        platform::log("ravezavo: the main interface file names the delegate class \"" + description.delegateClass
            + "\", which this program does not have");
        return 1;
    }

    window_ = std::make_shared<QtWindow>(description);
    delegate_->setWindow(window_.get());
    screens_ = std::make_unique<ScreenFollower>(*window_, screenChoice_);
    // Placed before it is shown, so that the window first appears on the chosen screen.
    screens_->place();
    window_->show();

    // The timer fires only once exec() below runs, so the delegate can already rely on a running
    // loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [this] {
        launching_ = true;
        platform::runAtDispatchBoundary(
            "application did finish launching", [this] { delegate_->applicationDidFinishLaunching(); });
        launching_ = false;
    });
    return QGuiApplication::exec();
}

void QtApplication::terminate()
{
    // Read now, because launching_ is false again by the time the queued call runs.
    const int code = launching_ ? 1 : 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void QtApplication::shutDown()
{
    // The delegate was given a bare pointer to the window and the follower a reference to it, so
    // the window goes last.
    delegate_.reset();
    screens_.reset();
    window_.reset();
}

} // namespace platform::qt
