/*
 * Gives a device or network URL a COM name by making a symbolic link in the user's directory.
 * CheckNewPort makes the tests and changes nothing; AddPortLink runs it again before creating the
 * directory and the link. The outcome carries the problem, the COM name concerned where there is
 * one, and a system error code when the directory or link could not be made.
 */
#include "app/port_list/add_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/port_list/port_range.h"
#include "platform/net/net_port_url.h"
#include "platform/ports/port_names.h"

namespace {

std::string ComName(unsigned n) {
  return "COM" + std::to_string(n);
}

std::string LinkPath(const std::string& dir, unsigned n) {
  return dir + "/" + ComName(n);
}

AddPortOutcome Problem(AddPortProblem problem, std::string name = {}, int error = 0) {
  return AddPortOutcome{problem, std::move(name), error};
}

AddPortProblem TargetProblem(const std::string& target) {
  // Must come first: front() below is undefined on an empty string.
  if (target.empty()) return AddPortProblem::kEmpty;
  if (platform::HasUrlScheme(target))
    return platform::IsNetPortUrl(target) ? AddPortProblem::kNone : AddPortProblem::kBadUrl;
  if (target.front() != '/') return AddPortProblem::kNotAbsolute;
  struct stat st {};
  // A NUL would cut the path short of what was asked.
  if (target.find('\0') != std::string::npos || stat(target.c_str(), &st) != 0)
    return AddPortProblem::kNoSuchPath;
  return platform::IsSerialDevice(target) ? AddPortProblem::kNone : AddPortProblem::kNotSerial;
}

}  // namespace

bool NumberInUse(const PortsNow& now, unsigned n) {
  if (now.listed.count(n)) return true;
  const std::string name = ComName(n);
  for (const platform::PortEntry& entry : now.table)
    if (entry.com_name == name) return true;
  struct stat st {};
  // lstat looks at the link itself, so a link whose device is unplugged still holds its number.
  return !now.user_dir.empty() && lstat(LinkPath(now.user_dir, n).c_str(), &st) == 0;
}

unsigned LowestFreeNumber(const PortsNow& now) {
  for (unsigned n = kFirstPort; n <= kLastPort; ++n)
    if (!NumberInUse(now, n)) return n;
  // 0 means that every number in the range is taken.
  return 0;
}

AddPortOutcome CheckNewPort(const PortsNow& now, const std::string& target, unsigned n) {
  if (now.user_dir.empty()) return Problem(AddPortProblem::kNoDirectory);
  if (const AddPortProblem problem = TargetProblem(target); problem != AddPortProblem::kNone)
    return Problem(problem);
  // One device, one name: the same rule the table keeps.
  const std::string key = platform::DeviceKey(target);
  // Compares device keys, not the paths as written, and hands back the name the device already
  // has.
  for (const platform::PortEntry& entry : now.table)
    if (platform::DeviceKey(entry.device) == key)
      return Problem(AddPortProblem::kAlreadyNamed, entry.com_name);
  if (n < kFirstPort || n > kLastPort) return Problem(AddPortProblem::kNumberOutOfRange);
  if (NumberInUse(now, n)) return Problem(AddPortProblem::kNumberInUse, ComName(n));
  return Problem(AddPortProblem::kNone, ComName(n));
}

AddPortOutcome AddPortLink(const PortsNow& now, const std::string& target, unsigned n) {
  AddPortOutcome outcome = CheckNewPort(now, target, n);
  if (outcome.problem != AddPortProblem::kNone) return outcome;
  std::error_code ec;
  std::filesystem::create_directories(now.user_dir, ec);
  // A directory that already exists sets no error.
  if (ec) return Problem(AddPortProblem::kLinkFailed, outcome.name, ec.value());
  // The target as given: a /dev/serial/by-id link keeps naming the adapter
  // whichever ttyUSB it gets next time.
  if (symlink(target.c_str(), LinkPath(now.user_dir, n).c_str()) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // symlink does not replace an existing entry, so a name taken since the check ends here and is
    // reported just as the check would have.
    if (error == EEXIST) return Problem(AddPortProblem::kNumberInUse, outcome.name);
    return Problem(AddPortProblem::kLinkFailed, outcome.name, error);
  }
  return outcome;
}
