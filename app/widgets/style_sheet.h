// The window's own look, standing in for a visual style resource.
#pragma once

#include <QString>

QString ConsoleStyleSheet();
