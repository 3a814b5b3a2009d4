#pragma once
// The program's icon, carried inside the executable as a Qt resource.
#include <QIcon>
#include <QImage>

#include <vector>

namespace embedded {

// The icon at every size it was drawn for (data/icons/ktr06-updater-<size>.png,
// found under ":/icons/"); Qt picks the nearest size and scales the rest.
// Each picture is decoded the first time a size asks for it, then kept.
QIcon applicationIcon();

// The icon's pictures, decoded, in the order of the drawn sizes.
std::vector<QImage> applicationIconImages();

} // namespace embedded
