#include "platform/mpris/MprisLogging.h"

Q_LOGGING_CATEGORY(lcMpris, "ravezavo.mpris", QtInfoMsg)
