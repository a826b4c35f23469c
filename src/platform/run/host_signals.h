// What a run sets up in the host for the whole process before its body runs
// (one implementation per host: posix/, win32/). WithEndingSignalsHeld, of
// program_run.h, is the host's too.
#pragma once

namespace qel {

void SetHostSignalDispositions();

}  // namespace qel
