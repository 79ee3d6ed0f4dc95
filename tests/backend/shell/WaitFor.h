#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace shelltests {

// Processes events until `done` holds or the bound passes; answers whether it held.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace shelltests
