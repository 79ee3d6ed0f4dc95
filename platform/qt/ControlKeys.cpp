#include "platform/qt/ControlKeys.h"

#include <QKeyEvent>
#include <QWindow>

#include <optional>

namespace platform::qt {

namespace {

using platform::player::Action;

std::optional<Action> actionOf(const QKeyEvent& key)
{
    // A media key means what it says whatever else is held (some keyboards reach it through Fn or Shift).
    switch (key.key()) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        return Action::playPause;
    case Qt::Key_MediaPause:
        return Action::pause;
    case Qt::Key_MediaNext:
        return Action::next;
    case Qt::Key_MediaPrevious:
        return Action::previous;
    default:
        break;
    }
    // Shift and friends make another key of the others: Ctrl+Right belongs to whoever wants it, not to the
    // player. The keypad's flag is no modifier here (its arrows are arrows).
    if (key.modifiers() & ~Qt::KeypadModifier)
        return std::nullopt;
    switch (key.key()) {
    case Qt::Key_Space:
        return Action::playPause;
    case Qt::Key_Right:
        return Action::next;
    case Qt::Key_Left:
        return Action::previous;
    default:
        return std::nullopt;
    }
}

} // namespace

ControlKeys::ControlKeys(std::shared_ptr<platform::player::Controller> controller, QObject* parent)
    : QObject(parent)
    , controller_(std::move(controller))
{
}

bool ControlKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Every key reaches the window first and then its items: the window's press is the one to take.
    if (event->type() != QEvent::KeyPress || !qobject_cast<QWindow*>(watched))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto action = actionOf(*key);
    if (!action)
        return false;
    // A held Space would play and pause over and over.
    if (!key->isAutoRepeat())
        controller_->act(*action);
    return true;
}

} // namespace platform::qt
