// Files, folders, command pipes, dropped files, log files and opening with the desktop.
// Paths are wide strings; '/' joins them and both '/' and '\' split them.
#pragma once
#include "util/buffer.h"
#include "util/systime.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace ORB {

using WBuf = ORBUTILS::SimpleBuffer<wchar_t>;

// Wide text to UTF-8.
std::string to_utf8(const wchar_t* s);
std::string to_utf8(const WBuf& s);

// The name the file system knows: elements of a wide path below 0x100 taken as bytes when that
// names an existing entry (names listed by OrbDir come back this way), else the UTF-8 form.
std::string native_path(const WBuf& s);
std::string native_path(const wchar_t* s);

// Position of the last '/' or '\', or size() when there is none.
uint32_t find_last_pathsep(const WBuf& s);

namespace detail {
void path_add(WBuf& b, const wchar_t* s, uint32_t n);
inline void path_add(WBuf& b, const WBuf& s) { path_add(b, s.data(), s.size()); }
void path_add(WBuf& b, const wchar_t* s);
void path_add(WBuf& b, const char* utf8);
inline void path_add(WBuf& b, const std::string& utf8) { path_add(b, utf8.c_str()); }
inline void path_add(WBuf& b, const std::wstring& s) { path_add(b, s.data(), uint32_t(s.size())); }
void path_finish(WBuf& b);
} // namespace detail

// Joins path elements: "" and "." add nothing, ".." steps back one folder, others are appended
// with single separators; no trailing '/' remains.
template <typename First, typename... E> WBuf make_full_path(const First& first, const E&... e) {
    WBuf b(255);
    detail::path_add(b, first);
    (detail::path_add(b, e), ...);
    detail::path_finish(b);
    return b;
}

// Read-only file of at most 512 KiB, read through one cached chunk.
class OrbFile {
  public:
    static constexpr uint32_t MAX_SIZE = 0x80000;
    static constexpr uint16_t RELOAD = 0xFFFF;

    explicit OrbFile(uint32_t chunk_size);
    ~OrbFile() { close(); }
    OrbFile(const OrbFile&) = delete;
    OrbFile& operator=(const OrbFile&) = delete;

    bool open(const WBuf& path);
    // The name exactly as the file system knows it (a folder's native form joined with raw
    // name bytes), so no re-encoding can miss the file.
    bool open_native(const std::string& native);
    void close();
    bool read_chunk(uint16_t n);
    uint32_t read(uint8_t* dst, uint32_t len);

    bool is_opened() const { return _opened; }
    uint32_t size() const { return file_size; }
    uint32_t get_pos() const { return read_pos; }
    void set_pos(uint32_t pos) { read_pos = pos; }

    // Direct access for the boot loader protocol, which positions reads itself.
    const uint32_t chunk_size;
    uint32_t file_size = 0;
    int32_t chunk_start = -1;
    uint32_t read_pos = 0;

  private:
    bool load(uint32_t index, bool force);

    ORBUTILS::SimpleBuffer<uint8_t, ORBUTILS::_SimpleBuffer_DummyStreamOut, 0> _chunk;
    bool _opened = false;
    std::ifstream _ifs;
};

using OrbFileList = ORBUTILS::SimpleBuffer<std::pair<WBuf, WBuf>, ORBUTILS::_SimpleBuffer_DummyStreamOut, 0>;

// A folder being listed.
class OrbDir {
  public:
    static constexpr unsigned DIRS_ONLY = 1;

    static bool is_dir(const wchar_t* path);
    static bool is_dir(const WBuf& path);
    bool open(const wchar_t* path);
    bool open(const WBuf& path);
    // Next entry of the wanted kind: name_raw has one element per byte of the name, name the
    // name decoded from UTF-8. False at the end.
    bool get_next(WBuf& name_raw, WBuf& name, unsigned flags);
    void close() { _opened = false; }
    // (name_raw, name) of the regular files whose name ends in suffix (case ignored, name longer
    // than the suffix); a null suffix takes every file.
    static OrbFileList find_files(const wchar_t* dir, const wchar_t* suffix);

  private:
    bool open_native(const std::string& p);

    bool _opened = false;
    std::filesystem::directory_iterator _it, _end;
};

// One project description ("000desc.txt").
class OrbDesc {
  public:
    bool load(const wchar_t* path, uint8_t lang);
    bool load(const WBuf& path, uint8_t lang);
    bool is_loaded() const { return _loaded; }
    WBuf& title() { return _title; }
    WBuf& desc() { return _desc; }
    WBuf& url() { return _url; }
    void clear();

  private:
    bool parse(std::istream& in, uint8_t lang);

    WBuf _title, _desc, _url;
    bool _loaded = false;
};

// Line reader on the standard output of a fixed shell command line.
class OrbCmdPipe {
  public:
    OrbCmdPipe() = default;
    OrbCmdPipe(const char* command, int line_size);
    ~OrbCmdPipe() { _close(); }
    OrbCmdPipe(const OrbCmdPipe&) = delete;
    OrbCmdPipe& operator=(const OrbCmdPipe&) = delete;
    OrbCmdPipe(OrbCmdPipe&& o) noexcept { *this = std::move(o); }
    OrbCmdPipe& operator=(OrbCmdPipe&& o) noexcept;

    // True while output may still come; at its end closes the pipe and keeps the exit status.
    bool available();
    // One line (at most line_size - 1 bytes, line end included); false at the end of output.
    bool readline(ORBUTILS::SimpleBuffer<uint8_t>& line);
    int _close();
    bool is_open() const { return _fp != nullptr; }
    int exit_status() const { return _exit_status; }

  private:
    int _line_size = 0;
    FILE* _fp = nullptr;
    int _exit_status = -1;
};

// The last file or folder dropped onto the window.
class OrbFileDropped {
  public:
    bool new_drop(const char* utf8_path);
    bool available() const { return _new_drop; }
    void clear() { _new_drop = false; }
    WBuf& dir() { return _dir; }
    WBuf& file() { return _file; }

  private:
    WBuf _dir, _file;
    bool _new_drop = false;
};
extern OrbFileDropped the_file_drop;

// An output file in the log folder, optionally named with the local time of opening.
class OrbLogFile {
  public:
    OrbLogFile(const char* prefix, const char* extension, bool time_stamped);
    ~OrbLogFile() { close(); }
    OrbLogFile(const OrbLogFile&) = delete;
    OrbLogFile& operator=(const OrbLogFile&) = delete;

    // unique: when the name is taken, "_2", "_3" ... goes before the extension.
    bool open(bool append, bool unique = false);
    void flush();
    void close();
    void shell_open();
    bool is_opened() const { return _opened; }
    // What users write to; a stream that drops everything while no file is open.
    std::ostream& os();
    const char* full_path() { return reinterpret_cast<const char*>(_full_path.c_str()); }
    const char* file_name() { return reinterpret_cast<const char*>(_file_name.c_str()); }
    const ORBSYS::OrbLocalTime& time() const { return _time; }

  private:
    std::unique_ptr<std::filebuf> _fb;
    std::unique_ptr<std::ostream> _os;
    ORBUTILS::SimpleBufferL<uint8_t, 1024> _full_path;
    ORBUTILS::SimpleBufferL<uint8_t, 128> _file_name;
    ORBUTILS::SimpleBufferL<uint8_t, 32> _prefix;
    ORBUTILS::SimpleBufferL<uint8_t, 16> _ext;
    bool _opened = false;
    bool _time_stamped;
    ORBSYS::OrbLocalTime _time;
};

// The firmware folder of the_cwd.
const wchar_t* get_dir_orbapps();

// Opening with the desktop: the program is started directly (no shell) with the path as its
// only argument, and waited for. Failures are silent.
void shell_open_default(const wchar_t* path);
void shell_open_default(const WBuf& path);
void shell_open_default(const char* path);
void shell_open_default(const wchar_t* dir, const wchar_t* file);
void shell_open_default(const char* dir, const char* file);
void shell_open_by_command(const wchar_t* target, const wchar_t* command);
void shell_open_by_command(const WBuf& target, const wchar_t* command);
void shell_open_by_command(const char* target, const char* command);
// "http:"/"https:" locations as they are, "app_loc:" below the installed manual, else docs.
void shell_open_help(WBuf&& s);
void shell_open_help(const wchar_t* s);

// How a program is started: (program, its one argument). The default spawns and waits;
// tests and headless runs replace it. An empty function restores the default.
using ShellRunner = std::function<void(const char* program, const char* arg)>;
void set_shell_runner(ShellRunner r);
// The default runner: posix_spawnp without a shell, then waits; returns the exit status or -1.
int spawn_and_wait(const char* program, const char* arg);

} // namespace ORB
