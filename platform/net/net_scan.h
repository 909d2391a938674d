// Network ports during a scan of the port table. Opening COM1..COM32 one by
// one would wait for each unreachable server in turn; while a NetPortScan is
// alive, every network port of the table is connected at once when the scan
// begins, and each open takes its connection from there, so all of them
// together wait at most one open time-out (under 3 s). Connections nobody
// took are closed with the scan. Without network entries it does nothing.
#pragma once

#include <string>
#include <vector>

namespace platform {

class NetPortScan {
 public:
  NetPortScan();  // the network entries of PortTable()
  // The given names; those that are not network port names are ignored.
  explicit NetPortScan(const std::vector<std::string>& names);
  ~NetPortScan();
  NetPortScan(const NetPortScan&) = delete;
  NetPortScan& operator=(const NetPortScan&) = delete;
};

}  // namespace platform
