// What a port's device is right now, as a text that changes when the device
// does: a replugged adapter's node is a new one, though its path is the same.
#pragma once

#include <string>

// Equal while nothing about the device changed: the same target, and for a
// path the same node. Reads the path's stat only.
std::string PortFingerprint(const std::string& device);
