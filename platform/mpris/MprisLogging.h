// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#pragma once

#include <QLoggingCategory>

// Debug output of the player backend (wrong types, skipped values). Off unless asked for with
// QT_LOGGING_RULES="ravezavo.mpris.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcMpris)
