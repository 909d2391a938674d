/*
 * Makes StoreLogPane the default pane; the caller owns the new object.
 */
#include "app/log/default_log_pane.h"

#include "app/log/store_log_pane.h"

std::unique_ptr<LogPane> MakeDefaultLogPane() {
  return std::make_unique<StoreLogPane>();
}
