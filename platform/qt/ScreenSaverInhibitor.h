// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace platform::qt {

// Holds the desktop's screen saver and screen blanking off through org.freedesktop.ScreenSaver on the session
// bus, without waiting for the answer. Where no session bus or no such service answers, one log line says so.
class ScreenSaverInhibitor final : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QString applicationName, QString reason);
    // Releases the inhibition.
    ~ScreenSaverInhibitor() override;

    void inhibit();
    // Gives the inhibition back (once its cookie has arrived; a later answer is given back at once).
    void release();

    bool isInhibited() const noexcept { return inhibited_; }
    std::uint32_t cookie() const noexcept { return cookie_; }

    static constexpr int kCallTimeoutMilliseconds = 5000;
    static constexpr int kReleaseTimeoutMilliseconds = 500;

signals:
    // The service has answered the inhibition request, or failed to.
    void answered(bool inhibited);

private:
    QString applicationName_;
    QString reason_;
    bool requested_ = false;
    bool released_ = false;
    bool inhibited_ = false;
    std::uint32_t cookie_ = 0;
};

} // namespace platform::qt
