// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include "platform/settings/Settings.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QScreen;

namespace platform::qt {

class QtWindow;

// A screen as the choice sees it: its connector's name, its size in pixels, and whether it is the primary.
struct ScreenDescription {
    std::string name;
    int width = 0;
    int height = 0;
    bool primary = false;
};

// Whether a connector is a laptop's own panel (eDP-1, LVDS-1, DSI-1), which `external` passes over.
bool isBuiltInPanel(const std::string& connector);

// The screen that `choice` picks among `screens`, or absent when it names one that is not connected.
std::optional<std::size_t> chosenScreen(
    const settings::ScreenChoice& choice, const std::vector<ScreenDescription>& screens);

std::vector<ScreenDescription> describeScreens(const QList<QScreen*>& screens);

// The toolkit's screen that `choice` picks now, or the primary one while the chosen one is not connected.
QScreen* screenFor(const settings::ScreenChoice& choice);

// The connected screens, one a line, with the one `choice` picks marked: what --list-screens prints.
std::string screenListing(const settings::ScreenChoice& choice);

// The choice written back as the setting takes it, for log lines.
std::string choiceText(const settings::ScreenChoice& choice);

// Keeps the window on the chosen screen as screens come and go: the chosen one when it is connected, the
// primary one while it is not. Changes are gathered until the toolkit has settled its list of screens.
class ScreenFollower final : public QObject {
    Q_OBJECT
public:
    ScreenFollower(QtWindow& window, settings::ScreenChoice choice);

    // The screen the choice picks now, or the primary one when the chosen one is missing.
    QScreen* target() const;
    // Puts the window on the target now (before it is shown: where it opens).
    void place();

private:
    void watch(QScreen* screen);
    void screensChanged();

    QtWindow& window_;
    settings::ScreenChoice choice_;
    QPointer<QScreen> placedOn_;
    bool missingLogged_ = false;
    bool pending_ = false;
};

} // namespace platform::qt
