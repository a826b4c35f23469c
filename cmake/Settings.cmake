# The texts fixed when the installer is built. The packer is built with the same
# values, so what it enciphers the installer decodes and what it writes the
# installer reads.

# Each setting's default is kept beside its value: the tests compare with
# screens recorded under the defaults and put the build's own texts in place.
macro(qel_setting name default doc)
  set(QEL_SETTING_DEFAULT_${name} "${default}")
  set(${name} "${default}" CACHE STRING "${doc}")
endmacro()

qel_setting(QEL_DEFAULT_VERSION_LINE "QEL V6.2  - Quality Expert Ledger (c) 1995 QEL Systems Ltd."
            "Version line of QEL 6.2, written when qel.vrs is missing (59 characters)")
qel_setting(QEL_PLUS_VERSION_LINE "QEL V6.2plus - Quality Expert Ledger (c) 1995 QEL Systems Ltd"
            "Version line of QEL V6.2plus, written after a successful upgrade (61 characters)")
qel_setting(QEL_SUPPORT_EMAIL "support@qel-systems.example"
            "Support address named by the failure message (one word, 1 to 54 characters)")
qel_setting(QEL_SUBTRACT_KEY "Qel#62plus-Step/Up~Key!"
            "Subtraction key of the step-up cipher (23 characters)")
qel_setting(QEL_XOR_KEY "xOr:QEL{6.2}plus*Cipher^Key"
            "XOR key of the step-up cipher (27 characters)")
set(QEL_SETTINGS QEL_DEFAULT_VERSION_LINE QEL_PLUS_VERSION_LINE QEL_SUPPORT_EMAIL QEL_SUBTRACT_KEY
    QEL_XOR_KEY)

function(qel_check_setting name min max)
  set(value "${${name}}")
  string(LENGTH "${value}" length)
  if(length LESS min OR length GREATER max)
    if(min EQUAL max)
      message(FATAL_ERROR "${name} must be exactly ${min} characters long; \"${value}\" has ${length}.")
    else()
      message(FATAL_ERROR "${name} must be ${min} to ${max} characters long; \"${value}\" has ${length}.")
    endif()
  endif()
  # Printable ASCII only: this also keeps CR, LF and Ctrl-Z out of the version lines.
  if(NOT value MATCHES "^[ -~]*$")
    message(FATAL_ERROR "${name} may hold only printable ASCII characters (codes 32 to 126).")
  endif()
endfunction()

qel_check_setting(QEL_DEFAULT_VERSION_LINE 59 59)
qel_check_setting(QEL_PLUS_VERSION_LINE 61 61)
qel_check_setting(QEL_SUPPORT_EMAIL 1 54)
qel_check_setting(QEL_SUBTRACT_KEY 23 23)
qel_check_setting(QEL_XOR_KEY 27 27)
if(QEL_SUPPORT_EMAIL MATCHES "[ |]")
  message(FATAL_ERROR "QEL_SUPPORT_EMAIL must be one word: no blank and no '|'.")
endif()

# Turn a value into a C++ string literal, exactly as given.
function(qel_cxx_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(name ${QEL_SETTINGS})
  qel_cxx_literal(${name}_LITERAL "${${name}}")
  qel_cxx_literal(${name}_DEFAULT_LITERAL "${QEL_SETTING_DEFAULT_${name}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel_settings.h.in ${CMAKE_BINARY_DIR}/generated/qel_settings.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qel_settings_defaults.h.in
               ${CMAKE_BINARY_DIR}/generated/defaults/qel_settings_defaults.h @ONLY)

add_library(qel_settings INTERFACE)
target_include_directories(qel_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
# The defaults, for the tests only: the programs know nothing but their own values.
add_library(qel_settings_defaults INTERFACE)
target_include_directories(qel_settings_defaults INTERFACE ${CMAKE_BINARY_DIR}/generated/defaults)
