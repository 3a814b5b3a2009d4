#include "data/application_icon.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <utility>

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

// The icon as Qt's own pixmap engine holds it: every drawn picture, decoded.
QIcon decodedIcon(std::vector<QImage> images)
{
    QIcon icon;
    for (QImage& image : images)
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    return icon;
}

// The icon without its pictures in memory. The window system copies an icon
// when a window gets it, and the process would otherwise hold the decoded
// pictures (0.35 MB) for good: here each picture is read from the resources
// when asked for and let go after. Pictures decoded ahead (at start, on
// another thread) are handed out once each, for the window's first request.
// Every answer is the one Qt's pixmap engine gives for the same pictures.
class CarriedIconEngine : public QIconEngine {
public:
    explicit CarriedIconEngine(std::vector<QImage> decodedAhead) : m_decodedAhead(std::move(decodedAhead)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (mode == QIcon::Normal && state == QIcon::Off) {
            const auto ahead = std::find_if(m_decodedAhead.begin(), m_decodedAhead.end(),
                                            [&](const QImage& image) { return image.size() == size; });
            if (ahead != m_decodedAhead.end()) {
                QImage image = std::move(*ahead);
                m_decodedAhead.erase(ahead);
                return QPixmap::fromImage(std::move(image));
            }
        }
        return decodedIcon(applicationIconImages()).pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        decodedIcon(applicationIconImages()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    // As Qt's pixmap engine chooses, for any mode and state: the smallest
    // picture with at least the area asked for, else the largest; shrunk to
    // fit, never enlarged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const qint64 area = qint64(size.width()) * size.height();
        int side = 0;
        for (const int drawn : drawnSides)
            if (qint64(drawn) * drawn >= area && (side == 0 || drawn < side))
                side = drawn;
        if (side == 0)
            side = *std::max_element(std::begin(drawnSides), std::end(drawnSides));
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height())
            actual.scale(size, Qt::KeepAspectRatio);
        return actual;
    }

    // The drawn sizes, which are normal, "off" pictures; none for another mode or state.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> sizes;
        if (mode == QIcon::Normal && state == QIcon::Off)
            for (const int side : drawnSides)
                sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new CarriedIconEngine(*this); }

    QString key() const override { return QStringLiteral("CarriedIconEngine"); }

private:
    std::vector<QImage> m_decodedAhead;
};

} // namespace

std::vector<QImage> applicationIconImages()
{
    std::vector<QImage> images;
    for (const int side : drawnSides)
        images.push_back(readDrawn(side));
    return images;
}

QIcon applicationIcon(const std::vector<QImage>& images)
{
    return QIcon(new CarriedIconEngine(images));
}

QIcon applicationIcon()
{
    return QIcon(new CarriedIconEngine({}));
}

} // namespace embedded
