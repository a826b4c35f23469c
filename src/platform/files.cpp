// Placeholder until the file layer lands.
#include "platform/files.h"
namespace qel {
void CloseAllFiles() {}
}  // namespace qel
