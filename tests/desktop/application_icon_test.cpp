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

// Qt's own pixmap engine holding the same pictures: what the icon must answer.
QIcon pixmapEngineIcon()
{
    QIcon icon;
    for (const QImage& image : embedded::applicationIconImages())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

// The icon keeps no pictures, yet answers every size, mode and state as an
// icon holding them would, before and after its pictures decoded ahead are
// handed out.
TEST(ApplicationIcon, AnswersAsAnIconHoldingItsPictures)
{
    const QIcon reference = pixmapEngineIcon();
    const QIcon withPicturesAhead = embedded::applicationIcon(embedded::applicationIconImages());
    const QIcon without = embedded::applicationIcon();
    const QSize asked[] = {{16, 16}, {20, 20}, {32, 32}, {33, 33}, {40, 24}, {256, 256}, {300, 300}, {512, 128}};
    const QIcon::Mode modes[] = {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected};
    // Twice: the first round takes the pictures decoded ahead, the second decodes them anew.
    for (int round = 0; round < 2; ++round)
        for (const QIcon::Mode mode : modes)
            for (const QIcon::State state : {QIcon::Off, QIcon::On})
                for (const QSize& size : asked) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", mode " << mode << ", state " << state
                                                    << ", " << size.width() << "x" << size.height());
                    EXPECT_EQ(withPicturesAhead.availableSizes(mode, state), reference.availableSizes(mode, state));
                    EXPECT_EQ(withPicturesAhead.actualSize(size, mode, state), reference.actualSize(size, mode, state));
                    const QImage expected = comparable(reference.pixmap(size, mode, state).toImage());
                    EXPECT_TRUE(comparable(withPicturesAhead.pixmap(size, mode, state).toImage()) == expected);
                    EXPECT_TRUE(comparable(without.pixmap(size, mode, state).toImage()) == expected);
                }
}

} // namespace
