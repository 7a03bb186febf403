// Window-free pieces of the firmware writer: image checks, model names, the make command
// lines, the build log summary and folder helpers. A command-line tool links them as well.
#pragma once
#include <cstdint>
#include <string>

namespace ORB {

// The file make's standard error goes to, inside the build folder.
extern const char* const STR_BUILD_ERROR_LOG;
extern const wchar_t* const WSTR_BUILD_ERROR_LOG;

// Why an image cannot be written (OK when it can).
enum class ImageCheck { OK, MISSING, NOT_REGULAR, TOO_SMALL, TOO_LARGE };
constexpr uint32_t IMAGE_MIN_SIZE = 5;       // the 4-byte header and at least one image byte
constexpr uint32_t IMAGE_MAX_SIZE = 0x80000; // what the module's flash holds
// `native` is the name as the file system knows it (bytes, no re-encoding).
ImageCheck image_check(const std::string& native);
const char* image_check_text(ImageCheck c);

// "NONE", "\033[44mMAPLE\033[0m" (1, 3), "\033[41mCEDAR\033[0m" (2, 4).
const char* model_label(int model);
// What an image's name carries for the model: "UNDEF", "MAPLE" (1, 3), "CEDAR" (2, 4).
const char* model_keyword(int model);

struct MakeCommands {
    std::string clean;
    std::string build; // ends with the redirection of standard error into the error log
};
// jobs 0: the processor count, less one above 3 processors. modtype 1/3 MAPLE, 2/4 CEDAR,
// others give no model variable.
MakeCommands build_make_commands(int jobs, int cpu_count, int modtype, bool disable_lto);

// One line of make's output.
struct MakeLine {
    bool compile = false; // begins with "Compiling"
    bool source = false;  // ... and names a source: base, ext
    bool linking = false; // a compile line with the link flags and no source
    bool target = false;  // announces the image: target_name
    std::string base, ext, target_name;
};
MakeLine classify_make_line(const std::string& line);

// One line of the build's error log.
struct ErrorLine {
    enum Kind { PLAIN, WARNING, ERROR, COMPILER_ERROR, UNDEFINED, MULTIPLE } kind = PLAIN;
    std::string file, ext, line, message; // COMPILER_ERROR; message cut to 64 bytes
    std::string symbol;                   // UNDEFINED / MULTIPLE, cut to 64 bytes
};
// Only the first 1023 bytes are examined, so a huge line costs little and cannot exhaust the
// stack of the expression engine (std::regex recurses per character: 4095 bytes already
// overflowed an 8 MB stack in the AddressSanitizer build).
ErrorLine summarise_error_line(const std::string& line);
constexpr size_t SUMMARY_SCAN_BYTES = 1023;
constexpr size_t SUMMARY_CUT_BYTES = 64;

// The first `max` bytes of s, shortened to end on a UTF-8 character boundary.
std::string utf8_cut(const std::string& s, size_t max);

// The folder holding `path`: "/x" gives "/", one trailing separator is ignored, a name alone
// gives "".
std::wstring parent_folder(const std::wstring& path);

} // namespace ORB
