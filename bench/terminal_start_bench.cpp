// What the start costs on a real terminal (a pseudo-terminal here): the
// terminal taken, its modes asked for and the answers awaited, then given
// back. A terminal that answers at once is what users have (xterm answers
// every question, tmux and GNU screen only the one about its attributes);
// one that never answers makes the start wait its whole bound (100 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/terminal/posix/terminal_front_end.h"
#include "support/pseudo_terminal.h"

namespace {

// Answers the last mode question as xterm does by default; a question may
// come in two reads.
qel::bench::PseudoTerminal::Answer XtermAnswers() {
  return [tail = std::string()](std::string_view received) mutable -> std::string_view {
    constexpr std::string_view kLastQuestion = "\x1b[?2004$p";
    constexpr std::string_view kAnswers = "\x1b[?1007;1$y\x1b[?1036;2$y\x1b[?2004;2$y";
    tail.append(received);
    if (tail.find(kLastQuestion) != std::string::npos) {
      tail.clear();
      return kAnswers;
    }
    if (tail.size() > kLastQuestion.size()) tail.erase(0, tail.size() - kLastQuestion.size());
    return {};
  };
}

// As tmux and GNU screen: the attributes question answered, no mode question.
qel::bench::PseudoTerminal::Answer AttributesOnly() {
  return [tail = std::string()](std::string_view received) mutable -> std::string_view {
    constexpr std::string_view kAttributesQuestion = "\x1b[c";
    tail.append(received);
    if (tail.find(kAttributesQuestion) != std::string::npos) {
      tail.clear();
      return "\x1b[?1;2c";
    }
    if (tail.size() > kAttributesQuestion.size()) tail.erase(0, tail.size() - kAttributesQuestion.size());
    return {};
  };
}

void Starts(benchmark::State& state, bool answers, bool attributesOnly = false) {
  qel::bench::PseudoTerminal terminal(answers ? XtermAnswers()
                                     : attributesOnly ? AttributesOnly() : qel::bench::PseudoTerminal::Answer{});
  qel::TerminalOptions options;
  options.applicationName = "bench";
  for (auto _ : state) {
    qel::TerminalFrontEnd frontEnd(dup(terminal.slave()), options);
    frontEnd.Close({});
  }
}

void BM_StartOnATerminalThatAnswers(benchmark::State& state) { Starts(state, true); }
void BM_StartOnATerminalThatAnswersOnlyItsAttributes(benchmark::State& state) { Starts(state, false, true); }
void BM_StartOnATerminalThatNeverAnswers(benchmark::State& state) { Starts(state, false); }

BENCHMARK(BM_StartOnATerminalThatAnswers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartOnATerminalThatAnswersOnlyItsAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartOnATerminalThatNeverAnswers)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
