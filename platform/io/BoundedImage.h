#pragma once

#include "platform/Value.h"

#include <QImage>

namespace platform::io {

// The largest image that is decoded, in bytes of 32-bit pixels. The desktop backend also installs it as Qt's
// process-wide image reader allocation limit, which the composition's own images obey too.
inline constexpr int kImageAllocationLimitMegabytes = 256;

// Image bytes from outside (a player's cover, a broker's artwork) decoded with Qt's image readers: the size a
// header claims is checked before anything is allocated, a JPEG cut short is refused, and the picture read
// obeys the same limits. A null image for garbage, truncated bytes or a size above the limit (with one log
// line for the size).
QImage decodeBoundedImage(const platform::Bytes& data);

} // namespace platform::io
