#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace platform::qt {

// The QR code of `text` (a URL, a Wi-Fi join string) as a picture of one pixel per module, dark modules on
// white with the four-module quiet zone the standard asks for around them: a composition scales it up with
// whole pixels per module (the image provider does, for an Image's sourceSize). Null when the text does not
// fit in a QR code. The text is never logged: a Wi-Fi string holds its network's password.
QImage qrCodeImage(const std::string& text);

// The QR code's text from qr-file: its first line, at most `kMaximumQrTextBytes`. The error names the file,
// never its content.
struct QrText {
    std::optional<std::string> text;
    std::string error;
};
inline constexpr std::size_t kMaximumQrTextBytes = 512;
QrText readQrFile(const std::string& path);

} // namespace platform::qt
