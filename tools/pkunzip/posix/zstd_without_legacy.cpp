// The static extractor's zstd reads the zstd format as it has been since
// version 1.0 (2016) and refuses the experimental formats 0.5 to 0.7 before
// it, which no ZIP archive carries: ZIP's zstd method came years after them.
// Debian's libzstd.a decodes them too, and its decoders for them are 90 KiB
// of the extractor; this file gives their entry points, under the names
// libzstd's frame code calls, the answer of a zstd built without them
// ("unknown frame descriptor"), so that the link leaves the library's
// decoders out. The extractor's link asks for the marker below (CMake:
// --require-defined), which brings this file in before the libraries are
// searched; a program that does not ask keeps the library's decoders.
#include <zstd.h>
#include <zstd_errors.h>

#include <cstddef>

namespace {

// What zstd's functions return for a frame whose magic number they do not read.
constexpr std::size_t kUnknownFrame = static_cast<std::size_t>(-ZSTD_error_prefix_unknown);

// A context that holds nothing: callers check a new context against null
// before they use it, and nothing is ever decoded with it.
char g_noContext;

}  // namespace

extern "C" {
extern const char qel_zstd_without_legacy[];
const char qel_zstd_without_legacy[] = "zstd 1.0 and later";

#define QEL_LEGACY_FRAME_REFUSED(v)                                                                \
  void* ZSTD##v##_createDCtx() { return &g_noContext; }                                           \
  std::size_t ZSTD##v##_freeDCtx(void*) { return 0; }                                             \
  std::size_t ZSTD##v##_decompress_usingDict(void*, void*, std::size_t, const void*, std::size_t, \
                                             const void*, std::size_t) {                           \
    return kUnknownFrame;                                                                          \
  }                                                                                                \
  std::size_t ZSTD##v##_getFrameParams(void*, const void*, std::size_t) { return kUnknownFrame; } \
  void ZSTD##v##_findFrameSizeInfoLegacy(const void*, std::size_t, std::size_t* compressedSize,   \
                                         unsigned long long* decompressedBound) {                  \
    *compressedSize = kUnknownFrame;                                                               \
    *decompressedBound = ZSTD_CONTENTSIZE_ERROR;                                                   \
  }                                                                                                \
  void* ZBUFF##v##_createDCtx() { return &g_noContext; }                                          \
  std::size_t ZBUFF##v##_freeDCtx(void*) { return 0; }                                            \
  std::size_t ZBUFF##v##_decompressInitDictionary(void*, const void*, std::size_t) {               \
    return kUnknownFrame;                                                                          \
  }                                                                                                \
  std::size_t ZBUFF##v##_decompressContinue(void*, void*, std::size_t* written, const void*,      \
                                            std::size_t* read) {                                   \
    *written = 0;                                                                                  \
    *read = 0;                                                                                     \
    return kUnknownFrame;                                                                          \
  }

QEL_LEGACY_FRAME_REFUSED(v05)
QEL_LEGACY_FRAME_REFUSED(v06)
QEL_LEGACY_FRAME_REFUSED(v07)

#undef QEL_LEGACY_FRAME_REFUSED
}
