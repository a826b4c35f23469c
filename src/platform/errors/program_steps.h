// The steps of the installer, with the number the run-time error report
// shows after "pgm-ctr:": the statement that called the failing service, so
// that a report tells support where the run stopped (opening qel.vrs at
// start-up, opening upgr62.exe, the archive ...). The numbers are fixed: a
// new step takes a new number, and the number of a step that goes is not
// given again; docs/error_positions.md lists them for support.
//
// Where no step is set (a service used on its own, as in a test), the report
// names the place in the platform that raised the error (error_sites.h); the
// steps count from 1000 so that the two never mix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel {

#define QEL_PROGRAM_STEPS(STEP) \
  /* Start-up and the menu */ \
  STEP(kReadVersionFile, 1010)     /* qel.vrs read, or created when missing */ \
  STEP(kDrawFirstScreen, 1020)     /* status bar, function keys, title box */ \
  STEP(kReadMenuChoice, 1030) \
  /* The upgrade */ \
  STEP(kAskDiskSpace, 1110) \
  STEP(kHoldProductDirectory, 1115) /* the product directory held against a second upgrade */ \
  STEP(kMeasureRoom, 1117)         /* the room the upgrade needs against the free room */ \
  STEP(kOpenInstaller, 1120)       /* upgr62.exe opened, its payload records written */ \
  STEP(kShowProgressBox, 1130) \
  STEP(kOpenStepUpFile, 1140)      /* qel62pls.cod opened */ \
  STEP(kOpenArchive, 1150)         /* qel62pls.zip begun under a temporary name */ \
  STEP(kDecodeStepUpFile, 1160)    /* the blocks read, decoded and written */ \
  STEP(kFinishArchive, 1170)       /* qel62pls.zip put in place, the step-up file closed */ \
  STEP(kRemoveProgressBox, 1180) \
  STEP(kRunExtractor, 1190)        /* pkunzip -o qel62pls.zip > nul */ \
  STEP(kProveContainer, 1195)      /* every record of qel62pls.cab proven placeable, its room measured */ \
  STEP(kExtractContainer, 1200)    /* the records of qel62pls.cab written */ \
  STEP(kCheckMarker, 1210)         /* qel.mgm looked for */ \
  STEP(kShowFailure, 1220) \
  STEP(kDeleteContainer, 1230)     /* qel62pls.cab deleted */ \
  STEP(kDeleteStepUpFile, 1240)    /* qel62pls.cod deleted */ \
  STEP(kDeleteArchive, 1250)       /* qel62pls.zip deleted */ \
  STEP(kShowSuccess, 1260) \
  STEP(kWriteVersionLine, 1270)    /* the plus files made durable, qel.vrs replaced */ \
  STEP(kEndProgram, 1280)

enum class ProgramStep : std::uint16_t {
#define QEL_PROGRAM_STEP_ENUMERATOR(name, number) name = number,
  QEL_PROGRAM_STEPS(QEL_PROGRAM_STEP_ENUMERATOR)
#undef QEL_PROGRAM_STEP_ENUMERATOR
};

namespace program_steps {

inline constexpr std::array kNumbers = {
#define QEL_PROGRAM_STEP_NUMBER(name, number) number,
    QEL_PROGRAM_STEPS(QEL_PROGRAM_STEP_NUMBER)
#undef QEL_PROGRAM_STEP_NUMBER
};

constexpr bool AllDistinctFromEachOtherAndTheSites() {
  for (std::size_t i = 0; i < kNumbers.size(); ++i) {
    if (kNumbers[i] < 1000) return false;
    for (std::size_t j = i + 1; j < kNumbers.size(); ++j) {
      if (kNumbers[i] == kNumbers[j]) return false;
    }
  }
  return true;
}

static_assert(AllDistinctFromEachOtherAndTheSites(), "two steps share a number, or one is a site's");

}  // namespace program_steps

// While one exists, run-time errors are reported at its step. The innermost
// one counts; when it goes, the one around it counts again.
class AtProgramStep {
 public:
  explicit AtProgramStep(ProgramStep step);
  ~AtProgramStep();
  AtProgramStep(const AtProgramStep&) = delete;
  AtProgramStep& operator=(const AtProgramStep&) = delete;

 private:
  int before_;
};

// The number of the step in force; 0 when none is.
int CurrentProgramStep();

}  // namespace qel
