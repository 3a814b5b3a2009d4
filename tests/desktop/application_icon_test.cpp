// The icon the window carries: every PNG drawn in data/icons is in it at its
// own size, pixel for pixel, and it offers no size that was not drawn.
#include "data/application_icon.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRegularExpression>
#include <QSize>

#include <gtest/gtest.h>

namespace {

QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(ApplicationIcon, CarriesEveryDrawnSizePixelForPixel)
{
    const QIcon icon = embedded::applicationIcon();
    ASSERT_FALSE(icon.isNull());

    const QDir dir(QStringLiteral(KTR_DATA_DIR "/icons"));
    const QStringList files = dir.entryList({QStringLiteral("ktr06-updater-*.png")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << "no drawn sizes in " << dir.path().toStdString();

    static const QRegularExpression sizeInName(QStringLiteral("-(\\d+)\\.png$"));
    QList<QSize> drawn;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QImage expected(dir.filePath(name));
        ASSERT_FALSE(expected.isNull());
        // The name gives the folder the icon is installed in: it must be true.
        const int side = sizeInName.match(name).captured(1).toInt();
        ASSERT_EQ(expected.size(), QSize(side, side));
        drawn.append(expected.size());

        EXPECT_TRUE(icon.availableSizes().contains(expected.size()));
        EXPECT_TRUE(comparable(icon.pixmap(expected.size()).toImage()) == comparable(expected))
            << "the carried picture differs from the drawn one";
    }
    for (const QSize& size : icon.availableSizes())
        EXPECT_TRUE(drawn.contains(size)) << size.width() << "x" << size.height() << " was never drawn";
}

// A box or a window that asks for the icon again after start-up gets the
// picture read the first time, not one decoded anew from its PNG.
TEST(ApplicationIcon, APictureAskedForAgainIsNotDecodedAgain)
{
    const QIcon icon = embedded::applicationIcon();
    const QIcon copy = icon; // as QApplication::windowIcon() hands it to every box
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(64, 64), QSize(256, 256)}) {
        SCOPED_TRACE(testing::Message() << size.width());
        const QPixmap first = icon.pixmap(size);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(icon.pixmap(size).cacheKey(), first.cacheKey());
        EXPECT_EQ(copy.pixmap(size).cacheKey(), first.cacheKey());
    }
}

} // namespace
