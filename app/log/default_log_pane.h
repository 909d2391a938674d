// Which pane the window uses when it is given none.
#pragma once

#include <memory>

#include "app/log/log_pane.h"

std::unique_ptr<LogPane> MakeDefaultLogPane();
