// The command interpreter on Windows: COMSPEC /C line, as on DOS. Windows
// always names its cmd.exe in COMSPEC; where a parent cleared it, the cmd.exe
// of the system directory stands in.
#include "platform/command/command.h"

#include <windows.h>

#include <string>

#include "core/dos_text.h"
#include "platform/command/command_line.h"
#include "platform/console/console.h"
#include "platform/dos_files/file_table.h"
#include "platform/dos_files/win32/windows_names.h"

namespace qel {
namespace {

std::wstring Interpreter() {
  const DWORD length = GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (length > 1) {
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(L"COMSPEC", value.data(), length));
    if (!value.empty()) return value;
  }
  wchar_t system[MAX_PATH] = {};
  const UINT size = GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system, size) + L"\\cmd.exe";
}

struct OwnedHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~OwnedHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

}  // namespace

std::optional<int> RunCommand(std::string_view commandLine) {
  const std::string_view line = CutCommandLine(commandLine);
  FlushAllFiles();  // nothing read ahead is trusted after the command
  PresentScreen(true);
  // Nothing the command writes reaches the screen: its standard streams are
  // NUL, and it runs without the console (CREATE_NO_WINDOW), so that it can
  // neither write into the console's cells nor change its modes.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle nul{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, 0, nullptr)};
  if (nul.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::wstring interpreter = Interpreter();
  std::wstring arguments = L"\"" + interpreter + L"\" /C " + win32::Utf8ToWide(Cp437ToUtf8(line));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.handle;
  startup.hStdOutput = nul.handle;
  startup.hStdError = nul.handle;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), arguments.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  if (!known) return std::nullopt;
  return static_cast<int>(status);
}

}  // namespace qel
