#include "driver/end_program.h"

#include "platform/console.h"
#include "platform/program_run.h"

namespace qel {

void EndProgram(int exitStatus) {
  SetColour(7, 0);
  ClearScreen();
  EndRun(exitStatus);
}

}  // namespace qel
