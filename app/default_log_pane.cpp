/*
 * Makes PlainLogPane the default pane; the caller owns the new object.
 */
#include "app/default_log_pane.h"

#include "app/plain_log_pane.h"

std::unique_ptr<LogPane> MakeDefaultLogPane() {
  return std::make_unique<PlainLogPane>();
}
