#pragma once
// The program's icon, carried inside the executable as a Qt resource.
#include <QIcon>

namespace embedded {

// The icon at every size it was drawn for (data/icons/ktr06-updater-<size>.png,
// found under ":/icons/"); Qt picks the nearest size and scales the rest.
QIcon applicationIcon();

} // namespace embedded
