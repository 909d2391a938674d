// Qt told that it has no display prints several lines of plugin talk and
// aborts (status 134). Here that becomes one line saying how to get a display,
// and status 1.
#pragma once

#include <QApplication>
#include <memory>

// Makes the application from Qt's own arguments, which it keeps. While it is
// made, Qt's messages are held back: a fatal one with no platform chosen
// (-platform, QT_QPA_PLATFORM) ends the process with that one line; one with
// a platform chosen is Qt's own, after what was held back. Once it exists,
// what was held back goes on as Qt would have printed it.
std::unique_ptr<QApplication> StartQt(int& argc, char** argv);
