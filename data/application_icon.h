#pragma once
// The program's icon, carried inside the executable as a Qt resource.
#include <QIcon>
#include <QImage>

#include <vector>

namespace embedded {

// The icon at every size it was drawn for (data/icons/ktr06-updater-<size>.png,
// found under ":/icons/"); Qt picks the nearest size and scales the rest.
QIcon applicationIcon();

// The icon's pictures, decoded: any thread may decode them once the
// application object exists (a QIcon belongs to the main thread).
std::vector<QImage> applicationIconImages();
// The icon made of those pictures.
QIcon applicationIcon(const std::vector<QImage>& images);

} // namespace embedded
