// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "platform/mpris/MprisLogging.h"

Q_LOGGING_CATEGORY(lcMpris, "ravezavo.mpris", QtInfoMsg)
