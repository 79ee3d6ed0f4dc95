// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/ScreenPlacement.h"

#include "platform/Log.h"
#include "platform/LogLine.h"
#include "platform/qt/QtWindow.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cctype>

namespace platform::qt {

namespace {

// Picks the screen the display runs on and keeps its window there as monitors change. The rule
// itself, chosenScreen(), works on plain ScreenDescription values and returns an index, so
// describeScreens() must keep the toolkit's order for that index to lead back to a QScreen.
// screenFor() adds the fallback to the primary screen. ScreenFollower turns the toolkit's screen
// signals into one delayed check, which calls place() when the window is no longer where the
// choice puts it.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// With no screen flagged as primary the first one stands in, so the result is absent only for an
// empty list.
std::optional<std::size_t> primaryOf(const std::vector<ScreenDescription>& screens)
{
    if (screens.empty())
        return std::nullopt;
    const auto found = std::find_if(screens.begin(), screens.end(), [](const auto& s) { return s.primary; });
    return found == screens.end() ? 0 : std::size_t(found - screens.begin());
}

} // namespace

bool isBuiltInPanel(const std::string& connector)
{
    const std::string name = lowered(connector);
    // A prefix test on the lowered name: "eDP-1" becomes "edp-1" and matches, while "DP-1" does
    // not.
    for (const char* panel : {"edp", "lvds", "dsi"})
        if (name.rfind(panel, 0) == 0)
            return true;
    return false;
}

// The result indexes the very list passed in. An empty list gives an absent result under every
// rule.
std::optional<std::size_t> chosenScreen(
    const settings::ScreenChoice& choice, const std::vector<ScreenDescription>& screens)
{
    using Rule = settings::ScreenChoice::Rule;
    switch (choice.rule) {
    case Rule::primary:
        return primaryOf(screens);
    case Rule::largest: {
        // Among equals the primary one, so that two alike screens do not make the display jump.
        std::optional<std::size_t> best = primaryOf(screens);
        // Only a strictly larger area replaces the best so far: 2560x1440 (3686400 pixels) beats a
        // primary of 1920x1080 (2073600), a second 1920x1080 does not. The areas are multiplied in
        // 64 bits so that large sizes cannot overflow an int.
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (best
                && std::int64_t(screens[i].width) * screens[i].height
                    > std::int64_t(screens[*best].width) * screens[*best].height)
                best = i;
        return best;
    }
    case Rule::external: {
        // An external primary wins over external screens listed before it; otherwise the first
        // external one is taken. With built-in panels alone the result is absent, which callers
        // treat as a screen that is not connected.
        const auto primary = primaryOf(screens);
        if (primary && !isBuiltInPanel(screens[*primary].name))
            return primary;
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (!isBuiltInPanel(screens[i].name))
                return i;
        return std::nullopt;
    }
    case Rule::index:
        // Counts from 0, as screenListing() numbers its lines: with two screens connected, 0 and 1
        // are valid and 2 is absent.
        if (choice.index >= 0 && std::size_t(choice.index) < screens.size())
            return std::size_t(choice.index);
        return std::nullopt;
    case Rule::name: {
        // Both sides are lowered, so "hdmi-a-1" in the setting finds "HDMI-A-1". The whole name
        // has to match, not just its start.
        const std::string wanted = lowered(choice.name);
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (lowered(screens[i].name) == wanted)
                return i;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::vector<ScreenDescription> describeScreens(const QList<QScreen*>& screens)
{
    std::vector<ScreenDescription> described;
    for (QScreen* screen : screens)
        described.push_back({screen->name().toStdString(), screen->geometry().width(), screen->geometry().height(),
            screen == QGuiApplication::primaryScreen()});
    return described;
}

std::string choiceText(const settings::ScreenChoice& choice)
{
    using Rule = settings::ScreenChoice::Rule;
    switch (choice.rule) {
    case Rule::primary:
        return "primary";
    case Rule::largest:
        return "largest";
    case Rule::external:
        return "external";
    case Rule::index:
        return std::to_string(choice.index);
    case Rule::name:
        return choice.name;
    }
    return {};
}

std::string screenListing(const settings::ScreenChoice& choice)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Both lists come from one snapshot, so index i means the same screen in each of them and in
    // `chosen`.
    const auto described = describeScreens(screens);
    const auto chosen = chosenScreen(choice, described);
    std::string text;
    for (std::size_t i = 0; i < described.size(); ++i) {
        const QScreen* screen = screens[qsizetype(i)];
        const QRect geometry = screen->geometry();
        // Size, then position on the desktop: a first screen at the origin reads "0  HDMI-A-1
        // 1920x1080+0+0".
        std::string line = std::to_string(i) + "  " + escapedLogLine(described[i].name) + "  "
            + std::to_string(geometry.width()) + "x" + std::to_string(geometry.height()) + "+"
            + std::to_string(geometry.x()) + "+" + std::to_string(geometry.y());
        // When manufacturer and model are both empty, only the joining space is left; trimming it
        // makes the text empty and the column is left out.
        const QString model = (screen->manufacturer() + QLatin1Char(' ') + screen->model()).trimmed();
        if (!model.isEmpty())
            line += "  " + escapedLogLine(model.toStdString());
        if (described[i].primary)
            line += "  primary";
        if (isBuiltInPanel(described[i].name))
            line += "  built-in";
        // An absent choice equals no index, so no line is marked and the sentence after the loop
        // is printed instead.
        if (chosen == i)
            line += "  <- screen = " + escapedLogLine(choiceText(choice));
        text += line + "\n";
    }
    if (!chosen)
        text += "screen = " + escapedLogLine(choiceText(choice))
            + " is not connected: the display would use the primary screen until it is\n";
    return text;
}

// Only subscribes to changes. The window is not moved until place() is called or a screen change
// arrives.
ScreenFollower::ScreenFollower(QtWindow& window, settings::ScreenChoice choice)
    : window_(window)
    , choice_(std::move(choice))
{
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // A screen plugged in later needs its own geometry connection, or its later size changes would
    // go unnoticed.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenFollower::screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenFollower::screensChanged);
}

void ScreenFollower::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenFollower::screensChanged);
}

QScreen* screenFor(const settings::ScreenChoice& choice)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (const auto chosen = chosenScreen(choice, describeScreens(screens)))
        return screens[qsizetype(*chosen)];
    return QGuiApplication::primaryScreen();
}

QScreen* ScreenFollower::target() const
{
    return screenFor(choice_);
}

void ScreenFollower::place()
{
    QScreen* screen = target();
    // Missing means that a fallback screen stands in. With no screen at all this stays false,
    // which keeps the log line below from reading the name of a null screen.
    const bool missing
        = !chosenScreen(choice_, describeScreens(QGuiApplication::screens())).has_value() && screen != nullptr;
    if (missing && !missingLogged_)
        logs::screens.notice("screen = " + escapedLogLine(choiceText(choice_)) + " is not connected; showing on "
            + escapedLogLine(screen->name().toStdString()) + " until it is");
    // Remembers the state, so a screen that stays away is logged once, and logged again only if it
    // comes back and is lost once more.
    missingLogged_ = missing;
    // placedOn_ is null at the first placement and also after its screen was destroyed, as it is a
    // QPointer; neither case is logged as a move.
    if (screen && screen != placedOn_ && placedOn_)
        logs::screens.info("moving to screen " + escapedLogLine(screen->name().toStdString()));
    placedOn_ = screen;
    window_.showOnScreen(screen);
}

// A screen that goes away is reported before the toolkit has moved its windows and settled its list; a
// monitor layout change is often several reports at once. Act once, after them.
void ScreenFollower::screensChanged()
{
    if (pending_)
        return;
    // Further reports before the timer fires return early, so three signals in a row lead to one
    // check. The zero timer runs once control is back in the event loop, and is dropped if this
    // object is destroyed first.
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change reported while place() runs schedules another
        // one.
        pending_ = false;
        // Nothing to do while the window is where it should be; a full-screen window that no longer covers
        // its screen (the screen went away or changed size) is put back.
        QScreen* screen = target();
        const QQuickWindow* shown = window_.quickWindow();
        if (screen && screen == placedOn_ && (!window_.isFullScreen() || shown->geometry() == screen->geometry()))
            return;
        place();
    });
}

} // namespace platform::qt
