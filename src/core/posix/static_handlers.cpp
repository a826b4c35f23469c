// Two handlers of the C and C++ libraries, replaced in the static programs
// (the installer and the extractor) by plain ones of the same names, so that
// the link leaves out what the libraries' own would bring along: the C++
// library's verbose terminate handler names an uncaught exception's type
// with its demangler (47 KiB), and the C library's assertion failure
// translates its message through gettext and prints it with the wide
// printf (about 40 KiB). The third is not a handler but the C library's
// per-thread pointer to the DNS resolver's state, which every new thread
// sets: defined in the resolver's own object, it brought the resolver along
// with pthread_create (res_init, resolv.conf and host.conf parsing, the
// network interfaces, and through them the wide printf: about 85 KiB),
// though neither program looks up a host name. Each program's link asks for the marker below
// (CMake: --require-defined), which brings this file in before the
// libraries are searched; a program that does not ask keeps the libraries'
// handlers.
#include <resolv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "core/posix/write_all.h"

extern "C" {
extern const char qel_static_program_handlers[];
const char qel_static_program_handlers[] = "lean handlers";
}

namespace {

void Say(const char* text) { qel::posix::WriteAll(STDERR_FILENO, std::string_view(text, std::strlen(text))); }

}  // namespace

namespace __gnu_cxx {

// An exception that escaped every handler: the programs catch their own, so
// this is a fault of the program itself.
void __verbose_terminate_handler() {
  Say("stopped by an unexpected internal error (an exception nobody caught); please report it to the vendor\n");
  std::abort();
}

}  // namespace __gnu_cxx

extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) noexcept {
  Say("stopped by an internal check that failed: ");
  Say(assertion);
  Say(" (");
  Say(function != nullptr ? function : "?");
  Say(" in ");
  Say(file);
  Say(")\n");
  (void)line;
  std::abort();
}

// The resolver state of the main thread, and the pointer to the running
// thread's, as the C library's resolver object defines them (the library
// refers to the pointer by this name, hidden to other programs); a new
// thread points it at the state in its thread descriptor. Were the resolver
// ever linked into these programs, its object would define the same name
// again and the link would stop there.
namespace {
struct __res_state g_mainThreadResolverState;
}  // namespace

extern "C" {
extern thread_local struct __res_state* __libc_resp;
thread_local struct __res_state* __libc_resp = &g_mainThreadResolverState;
}
