/*
 * Sets the colours before clearing, then passes the status to EndRun.
 */
#include "driver/end_program.h"

#include "platform/console/console.h"
#include "platform/run/program_run.h"

namespace qel {

void EndProgram(int exitStatus) {
  SetColour(7, 0);
  ClearScreen();
  EndRun(exitStatus);
}

}  // namespace qel
