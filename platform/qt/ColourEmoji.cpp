// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/qt/ColourEmoji.h"

#include "platform/Log.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace platform::qt {

namespace {

// Appended to every font request, weakly: after the families the request and the system's rules name (so the
// text's own font and the fonts of other scripts keep their places) and before the fonts that no rule names,
// where the symbol fonts stand. A missing emoji font changes nothing.
constexpr const char* kRule = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <edit name="family" mode="append_last" binding="weak"><string>Noto Color Emoji</string></edit>
  </match>
</fontconfig>
)";

} // namespace

void preferColourEmoji()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FcConfig* config = FcConfigGetCurrent();
        if (!config || !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRule), FcTrue))
            platform::logs::display.warning(
                "fonts: the colour emoji preference could not be applied; emoji may show as outlines");
    });
}

} // namespace platform::qt
