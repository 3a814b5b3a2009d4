#include "data/application_icon.h"

#include <QImageReader>
#include <QString>

namespace embedded {
namespace {

// KTR_ICON_SIZES comes from the build: the one list of drawn sizes that also
// names the resource files and the installed icons.
constexpr int drawnSides[] = {KTR_ICON_SIZES};

QString drawnPath(int side)
{
    return QStringLiteral(":/icons/ktr06-updater-%1.png").arg(side);
}

QImage readDrawn(int side)
{
    // Read as PNG and nothing else: left to find the format, the reader loads
    // every image plug-in there is to ask it.
    QImageReader reader(drawnPath(side), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace

std::vector<QImage> applicationIconImages()
{
    std::vector<QImage> images;
    for (const int side : drawnSides)
        images.push_back(readDrawn(side));
    return images;
}

QIcon applicationIcon()
{
    // Qt's own engine: each picture is read the first time a size asks for
    // it and kept, so a box or a window asking again decodes nothing anew.
    QIcon icon;
    for (const int side : drawnSides)
        icon.addFile(drawnPath(side), QSize(side, side));
    return icon;
}

} // namespace embedded
