#include "platform/errors/program_steps.h"

namespace qel {
namespace {

int currentStep = 0;  // the program has one thread of steps

}  // namespace

AtProgramStep::AtProgramStep(ProgramStep step) : before_(currentStep) { currentStep = static_cast<int>(step); }

AtProgramStep::~AtProgramStep() { currentStep = before_; }

int CurrentProgramStep() { return currentStep; }

}  // namespace qel
