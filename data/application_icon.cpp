#include "data/application_icon.h"

#include <QSize>
#include <QString>

namespace embedded {

QIcon applicationIcon()
{
    // KTR_ICON_SIZES comes from the build: the one list of drawn sizes that
    // also names the resource files and the installed icons.
    static constexpr int sizes[] = {KTR_ICON_SIZES};
    QIcon icon;
    for (const int size : sizes)
        icon.addFile(QStringLiteral(":/icons/ktr06-updater-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace embedded
