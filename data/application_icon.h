#pragma once
// The program's icon, carried inside the executable as a Qt resource.
#include <QIcon>
#include <QImage>

#include <vector>

namespace embedded {

// The icon at every size it was drawn for (data/icons/ktr06-updater-<size>.png,
// found under ":/icons/"); Qt picks the nearest size and scales the rest. The
// icon keeps no picture in memory: each is decoded when asked for.
QIcon applicationIcon();

// The icon's pictures, decoded: any thread may decode them once the
// application object exists (a QIcon belongs to the main thread).
std::vector<QImage> applicationIconImages();
// The same icon, handing out these pictures (decoded ahead) once each before
// it decodes any: the first window to get the icon finds them ready.
QIcon applicationIcon(const std::vector<QImage>& images);

} // namespace embedded
