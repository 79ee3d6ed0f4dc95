#pragma once

#include "platform/player/Controller.h"

#include <QObject>

#include <memory>

namespace platform::qt {

// The keys that act on the shown player, wherever the display's window has the keyboard: Space plays or
// pauses, Right goes to the next track, Left to the previous one, and the media keys that keyboards, remote
// controls and HDMI-CEC bridges send (XF86AudioPlay plays or pauses, as the one key most keyboards have for
// both; XF86AudioPause only pauses; XF86AudioNext, XF86AudioPrev). Installed on the application, it takes
// only those keys, without modifiers and not repeated by a held key; every other key goes on as before.
class ControlKeys final : public QObject {
public:
    explicit ControlKeys(std::shared_ptr<platform::player::Controller> controller, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<platform::player::Controller> controller_;
};

} // namespace platform::qt
