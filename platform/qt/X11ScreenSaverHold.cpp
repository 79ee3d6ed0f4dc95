// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/X11ScreenSaverHold.h"

#include "platform/Log.h"

#include <QGuiApplication>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace platform::qt {

namespace {

struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t request)
{
    const ReplyPointer<xcb_generic_error_t> error {xcb_request_check(connection, request)};
    return !error;
}

bool extensionPresent(xcb_connection_t* connection, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

// Suspending needs version 1.1 of the extension; older servers only know the timeout, which is the user's.
bool suspendSaver(xcb_connection_t* connection, bool suspend)
{
    if (!extensionPresent(connection, &xcb_screensaver_id))
        return false;
    const ReplyPointer<xcb_screensaver_query_version_reply_t> version {
        xcb_screensaver_query_version_reply(connection, xcb_screensaver_query_version(connection, 1, 1), nullptr)};
    if (!version || (version->server_major_version == 1 && version->server_minor_version < 1))
        return false;
    return succeeded(connection, xcb_screensaver_suspend_checked(connection, suspend ? 1 : 0));
}

// Whether DPMS was on and is now off.
bool switchDpmsOff(xcb_connection_t* connection)
{
    if (!extensionPresent(connection, &xcb_dpms_id))
        return false;
    const ReplyPointer<xcb_dpms_info_reply_t> info {
        xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr)};
    if (!info || !info->state)
        return false;
    return succeeded(connection, xcb_dpms_disable_checked(connection));
}

} // namespace

X11ScreenSaverHold::~X11ScreenSaverHold()
{
    release();
}

void X11ScreenSaverHold::hold()
{
    if (connection_)
        return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    saverSuspended_ = suspendSaver(connection_, true);
    dpmsSwitchedOff_ = switchDpmsOff(connection_);
    // Suspending stops the timer, but a saver that has already come on stays on: the display is to be seen.
    if (saverSuspended_)
        xcb_force_screen_saver(connection_, XCB_SCREEN_SAVER_RESET);
    xcb_flush(connection_);
    if (isHeld())
        platform::logs::screens.notice(std::string("ravezavo: holding off the X server's own ")
            + (saverSuspended_ && dpmsSwitchedOff_ ? "screen saver and power saving"
                    : saverSuspended_              ? "screen saver"
                                                   : "power saving")
            + " until the display ends");
    else
        platform::logs::screens.warning(
            "ravezavo: the X server can neither suspend its screen saver nor switch off its power saving, "
            "so the screen may blank");
}

void X11ScreenSaverHold::release()
{
    if (!connection_)
        return;
    // A connection the server has dropped takes the suspension with it; there is nothing to give back then.
    if (!xcb_connection_has_error(connection_)) {
        if (saverSuspended_)
            suspendSaver(connection_, false);
        if (dpmsSwitchedOff_)
            succeeded(connection_, xcb_dpms_enable_checked(connection_));
        xcb_flush(connection_);
    }
    connection_ = nullptr;
    saverSuspended_ = false;
    dpmsSwitchedOff_ = false;
}

} // namespace platform::qt
