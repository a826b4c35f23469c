// The modes in which a DOS file number is opened.
#pragma once

namespace qel {

enum class FileMode {
  kInput,           // must exist; line reads
  kOutput,          // created or emptied; text writes
  kAppend,          // created if missing, written at the end
  kBinary,          // created if missing; read-write, else write-only, else read-only
  kBinaryReadOnly,  // must exist (error 53), never created, read only
};

}  // namespace qel
