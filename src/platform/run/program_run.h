// A whole program run on a fresh machine, and its end.
#pragma once

#include <functional>
#include <string>

#include "platform/console/front_end.h"

namespace qel {

// Runs a whole program on a fresh machine: the run-time start (colours 7 on 0,
// every file number free, the process's signal dispositions set), then body.
// Ends through EndProgram (exit status) or an uncaught RuntimeError (the error
// report, exit status = error number). Every file is closed and the front end
// given back with the closing message, for which the error report stands in
// after an error. Returns the exit status.
int RunProgram(FrontEnd& frontEnd, const std::function<void()>& body);

// The one way a run ends normally: the screen cleared to light grey on
// black, every open file closed, the run left with exitStatus. The failed
// upgrade ends with exit status 1, so that whatever started the installer
// can tell; every other end is 0.
[[noreturn]] void EndProgram(int exitStatus = 0);

// Runs work with the signals that end a run from outside (SIGHUP of a closed
// window, SIGTERM, SIGINT, SIGQUIT) held back: one that comes meanwhile takes
// effect when work is done, so that what work writes is complete.
void WithEndingSignalsHeld(const std::function<void()>& work);

// The text of the run-time error report, "Error 62 at pgm-ctr: 17".
std::string ErrorReportText(int number, int statement);

}  // namespace qel
