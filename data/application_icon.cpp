#include "data/application_icon.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace embedded {

std::vector<QImage> applicationIconImages()
{
    // KTR_ICON_SIZES comes from the build: the one list of drawn sizes that
    // also names the resource files and the installed icons.
    static constexpr int sizes[] = {KTR_ICON_SIZES};
    // Read as PNG and nothing else: left to find the format, the reader loads
    // every image plug-in there is to ask it.
    std::vector<QImage> images;
    for (const int size : sizes) {
        QImageReader reader(QStringLiteral(":/icons/ktr06-updater-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        images.push_back(reader.read());
    }
    return images;
}

QIcon applicationIcon(const std::vector<QImage>& images)
{
    QIcon icon;
    for (const QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QIcon applicationIcon()
{
    return applicationIcon(applicationIconImages());
}

} // namespace embedded
