// Ports added by hand: a device path or a network URL linked as COMn in the
// user's ports directory, exactly as a link made by hand, so the port list
// finds it at once (the port watch sees the new entry) and the table at
// every start. Everything is checked without opening the device: opening a
// real line raises DTR and RTS, which reset many boards.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/ports/port_table.h"

// What stands now.
struct PortsNow {
  std::vector<platform::PortEntry> table;  // the port table as it is read now
  std::set<unsigned> listed;               // the numbers the port list shows
  std::string user_dir;                    // where the user's links are
};

enum class AddPortProblem {
  kNone,
  kNoDirectory,   // no user's ports directory to link in
  kEmpty,         // nothing given
  kNotAbsolute,   // neither a URL nor a path from the root
  kBadUrl,        // a URL the platform's parser refuses
  kNoSuchPath,    // nothing there
  kNotSerial,     // there, but no serial line or pty (the table's classifier)
  kAlreadyNamed,  // the device has a name already: `name`
  kNumberOutOfRange,
  kNumberInUse,  // a link of the user's holds it, or a port has it
  kLinkFailed,   // symlink(2) or making the directory failed with `error`
};

struct AddPortOutcome {
  AddPortProblem problem = AddPortProblem::kNone;
  std::string name;  // the device's name for kAlreadyNamed, else the one asked for
  int error = 0;     // errno, for kLinkFailed
};

// COMn is held by an entry of that name in the user's directory (a link
// that leads nowhere too), by a port listed under it, or by the table.
bool NumberInUse(const PortsNow& now, unsigned n);
// The lowest number the list may hold that is not in use; 0 when none is free.
unsigned LowestFreeNumber(const PortsNow& now);
// Why `target` cannot become COMn, or kNone.
AddPortOutcome CheckNewPort(const PortsNow& now, const std::string& target, unsigned n);
// Checks, then makes the directory if missing and the link; a name taken in
// between is kNumberInUse.
AddPortOutcome AddPortLink(const PortsNow& now, const std::string& target, unsigned n);
