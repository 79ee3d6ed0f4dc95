// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "FuzzApplication.h"

#include "platform/Backends.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace fuzz {

namespace {

const std::shared_ptr<CountingLog> countingLog = std::make_shared<CountingLog>();

} // namespace

void startOffscreenApplication()
{
    if (QCoreApplication::instance())
        return;
    // The Qt warnings garbage input provokes (a QML type error, an unreadable image) are expected here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false\n*.info=false"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Qt would take its own options out of the arguments it is given; libFuzzer's stay untouched.
    // The application lives as long as the process: libFuzzer ends it with exit(), and nothing may be torn
    // down under a target that still runs.
    static int argc = 1;
    static char name[] = "ravezavo-fuzz";
    static char* argv[] = {name, nullptr};
    static auto* application = new QGuiApplication(argc, argv);
    Q_UNUSED(application);
    platform::installBackends({.log = countingLog});
}

CountingLog& installedLog()
{
    return *countingLog;
}

} // namespace fuzz
