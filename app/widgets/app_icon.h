// The desktop file's icon for every window of the program: the theme's
// "quillary" where it is installed, the built-in picture elsewhere (a build
// tree, a desktop without the icon theme's copy).
#pragma once

#include <QIcon>

QIcon ApplicationIcon();
