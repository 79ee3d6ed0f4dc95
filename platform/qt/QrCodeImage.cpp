#include "platform/qt/QrCodeImage.h"

#include <QFile>
#include <QFileInfo>

#include <qrencode.h>

#include <memory>

namespace platform::qt {

namespace {

// The standard's quiet zone: four modules of light on every side, without which readers lose the code
// against a busy background (the default composition's cover colours).
constexpr int kQuietModules = 4;

} // namespace

QImage qrCodeImage(const std::string& text)
{
    if (text.empty() || text.size() > kMaximumQrTextBytes)
        return {};
    // Level M (15% of the code may be lost): a screen is never torn or stained, but glare and a camera's
    // moiré across the room are real; L would give larger modules and read worse at an angle. The encoder
    // picks the densest mode for each run of the text (digits, upper-case letters, bytes), the smallest code.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width;
    const int side = modules + 2 * kQuietModules;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        uchar* row = image.scanLine(y + kQuietModules);
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                row[x + kQuietModules] = 0;
    }
    return image;
}

QrText readQrFile(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    if (QFileInfo(name).isDir())
        return {std::nullopt, "cannot read the QR code file " + path + " (it is a folder)"};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, "cannot read the QR code file " + path + " (" + file.errorString().toStdString() + ")"};
    const QByteArray head = file.read(kMaximumQrTextBytes + 2);
    QByteArray line = head.left(head.indexOf('\n') < 0 ? head.size() : head.indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return {std::nullopt, "the QR code file " + path + " has no text on its first line"};
    if (std::size_t(line.size()) > kMaximumQrTextBytes)
        return {std::nullopt,
            "the first line of the QR code file " + path + " is longer than " + std::to_string(kMaximumQrTextBytes)
                + " bytes; a code that dense cannot be read across a room"};
    return {line.toStdString(), {}};
}

} // namespace platform::qt
