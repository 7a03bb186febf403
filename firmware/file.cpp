/*
 * Implements the helpers declared in file.h: wide-to-UTF-8 conversion and path joining, a
 * chunk-cached reader for small files, folder listing, parsing of project descriptions, a line
 * reader on a shell command's output, splitting of dropped paths, and log files placed in
 * the_cwd's log folder. Wide paths pass through native_path before any std::filesystem call, so
 * names that OrbDir returns byte for byte can be opened again unchanged. An OrbFile must be opened
 * before read or read_chunk return data, and OrbLogFile rebuilds its file name from prefix, time
 * and extension on each open.
 */
#include "firmware/file.h"

#include "firmware/cwd.h"

#include <sys/wait.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <istream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace ORB {

OrbFileDropped the_file_drop;

// ---- text and paths ----

std::string to_utf8(const wchar_t* s) {
    // Each wide character is encoded by IStreamOut::write_w into a byte buffer; a null pointer
    // gives an empty string and encoding stops at the first null.
    ORBUTILS::SimpleBuffer<uint8_t> b;
    ORB::IStreamOut& o = b;
    for (; s && *s; ++s)
        o.write_w(*s);
    return std::string(b.begin(), b.end());
}

std::string to_utf8(const WBuf& s) {
    ORBUTILS::SimpleBuffer<uint8_t> b;
    ORB::IStreamOut& o = b;
    for (wchar_t c : s)
        o.write_w(c);
    return std::string(b.begin(), b.end());
}

// Two candidates are built: raw, one byte per element, usable only when every element is at most
// 0xFF, and the UTF-8 form. Example: L"caf\xE9" gives raw "caf\xE9" (4 bytes) and UTF-8
// "caf\xC3\xA9" (5 bytes); raw is returned only when an entry with that exact name exists.
static std::string native_of(const wchar_t* s, uint32_t n) {
    std::string raw;
    bool bytes_only = true;
    for (uint32_t i = 0; i < n; ++i) {
        if (uint32_t(s[i]) > 0xFF) {
            bytes_only = false;
            break;
        }
        raw += char(s[i] & 0xFF);
    }
    std::string utf8;
    {
        ORBUTILS::SimpleBuffer<uint8_t> b;
        ORB::IStreamOut& o = b;
        for (uint32_t i = 0; i < n; ++i)
            o.write_w(s[i]);
        utf8.assign(b.begin(), b.end());
    }
    // Past 0xFF the raw form is truncated and cannot name anything; when raw equals the UTF-8 form
    // (plain ASCII) no lookup is needed.
    if (!bytes_only || raw == utf8) return utf8;
    std::error_code ec;
    // With the error_code overload a failing check does not throw and counts as not existing, so
    // the UTF-8 form is used.
    if (fs::exists(fs::path(raw), ec)) return raw;
    return utf8;
}

std::string native_path(const WBuf& s) { return native_of(s.data(), s.size()); }
std::string native_path(const wchar_t* s) {
    return s ? native_of(s, uint32_t(std::wcslen(s))) : std::string();
}

// Scans backwards, so "a/b\\c" gives 3; returning size() for no separator lets callers test
// against size().
uint32_t find_last_pathsep(const WBuf& s) {
    for (uint32_t i = s.size(); i > 0; --i)
        if (s[i - 1] == L'/' || s[i - 1] == L'\\') return i - 1;
    return s.size();
}

namespace detail {

// Every appended element ends in '/', so the next one joins with a single separator; path_finish
// removes the last one.
void path_add(WBuf& b, const wchar_t* s, uint32_t n) {
    if (!s || n == 0) return;
    if (n == 1 && s[0] == L'.') return;
    // Example: b = "/usr/lib/" loses its '/', is cut at the separator at 4 to "/usr" and gets
    // "/usr/" back; with no separator left b becomes empty.
    if (n == 2 && s[0] == L'.' && s[1] == L'.') {
        if (b.size() && b[b.size() - 1] == L'/') b.redim(b.size() - 1);
        uint32_t sep = find_last_pathsep(b);
        b.redim(sep == b.size() ? 0 : sep);
        // Keep the folder open for the next element.
        if (b.size()) b.push_back(L'/');
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        b.push_back(s[i]);
    // An element that already ends in '/' is not given a second one.
    if (s[n - 1] != L'/') b.push_back(L'/');
}

void path_add(WBuf& b, const wchar_t* s) {
    if (s) path_add(b, s, uint32_t(std::wcslen(s)));
}

// The UTF-8 text is decoded into wide characters by WBuf's operator<< before it is joined.
void path_add(WBuf& b, const char* utf8) {
    if (!utf8) return;
    WBuf w;
    w << utf8;
    path_add(b, w.data(), w.size());
}

void path_finish(WBuf& b) {
    if (b.size() && b[b.size() - 1] == L'/') b.redim(b.size() - 1);
}

} // namespace detail

// ---- OrbFile ----

OrbFile::OrbFile(uint32_t chunk_sz) : chunk_size(chunk_sz ? chunk_sz : 1) { _chunk.reserve(chunk_size); }

// chunk_start goes back to -1 so load's cache test cannot match a chunk left from the previous
// file.
void OrbFile::close() {
    if (_ifs.is_open()) _ifs.close();
    _opened = false;
    file_size = 0;
    chunk_start = -1;
    read_pos = 0;
    _chunk.redim(0);
}

bool OrbFile::open(const WBuf& path) { return open_native(native_path(path)); }

bool OrbFile::open_native(const std::string& p) {
    // Closing first means a failed open leaves the object closed rather than still reading the
    // previous file.
    close();
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(p), ec)) return false;
    auto sz = fs::file_size(fs::path(p), ec);
    // Empty files and files over MAX_SIZE are refused, which also keeps file_size and chunk
    // offsets within 32 bits.
    if (ec || sz < 1 || sz > MAX_SIZE) return false;
    // Clears error flags left by reads of an earlier file, which would make open and later reads
    // fail.
    _ifs.clear();
    _ifs.open(p, std::ios::binary);
    if (!_ifs.is_open()) return false;
    file_size = uint32_t(sz);
    _opened = true;
    // Chunk 0 is read at once, so the first read or read_chunk(0) finds it cached.
    read_chunk(RELOAD);
    return true;
}

bool OrbFile::load(uint32_t index, bool force) {
    if (!_opened) return false;
    // Computed in 64 bits so index * chunk_size cannot wrap; e.g. chunk_size 256 and index 3 give
    // start 768.
    uint64_t start = uint64_t(index) * chunk_size;
    // Unforced loads stop past the end, clearing the cache, and skip the read when that chunk is
    // already held; forced loads always re-read.
    if (!force) {
        if (start >= file_size) {
            _chunk.redim(0);
            chunk_start = -1;
            return false;
        }
        if (chunk_start >= 0 && uint64_t(chunk_start) == start) return true;
    }
    _chunk.redim(0);
    _chunk.redim(chunk_size); // zeros where the read comes up short
    _ifs.clear();
    _ifs.seekg(std::streamoff(start));
    _ifs.read(reinterpret_cast<char*>(_chunk.data()), std::streamsize(chunk_size));
    // A short read of the last chunk sets eofbit and failbit; clearing them keeps the next seekg
    // and read working.
    _ifs.clear();
    chunk_start = int32_t(start);
    return true;
}

bool OrbFile::read_chunk(uint16_t n) {
    // RELOAD re-reads chunk 0 unconditionally; any other n is a chunk index loaded only when not
    // cached.
    if (n == RELOAD) return load(0, true);
    return load(n, false);
}

// Copies from read_pos onward, loading each chunk the cache does not cover. Example: chunk_size
// 256, file_size 300, read_pos 250, len 10: 6 bytes come from chunk 0 at offset 250, chunk 1 is
// loaded and 4 bytes come from offset 0; read_pos ends at 260.
uint32_t OrbFile::read(uint8_t* dst, uint32_t len) {
    if (len == 0 || !_opened || read_pos >= file_size) return 0;
    uint32_t done = 0;
    while (done < len && read_pos < file_size) {
        uint32_t idx = read_pos / chunk_size;
        if (chunk_start < 0 || uint32_t(chunk_start) != idx * chunk_size) {
            if (!load(idx, false)) break;
        }
        uint32_t off = read_pos - idx * chunk_size;
        uint32_t n = chunk_size - off;
        if (n > len - done) n = len - done;
        // Capping at file_size keeps the zero padding of the last chunk out of the result.
        if (n > file_size - read_pos) n = file_size - read_pos;
        std::memcpy(dst + done, _chunk.data() + off, n);
        done += n;
        read_pos += n;
    }
    return done;
}

// ---- OrbDir ----

bool OrbDir::is_dir(const wchar_t* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(native_path(path)), ec);
}

bool OrbDir::is_dir(const WBuf& path) {
    if (path.size() == 0) return false;
    std::error_code ec;
    return fs::is_directory(fs::path(native_path(path)), ec);
}

bool OrbDir::open_native(const std::string& p) {
    // Reset first so that after a failed open get_next returns false instead of using the old
    // iterator.
    _opened = false;
    std::error_code ec;
    if (p.empty() || !fs::is_directory(fs::path(p), ec)) return false;
    _it = fs::directory_iterator(fs::path(p), ec);
    if (ec) return false;
    _end = fs::directory_iterator();
    _opened = true;
    return true;
}

bool OrbDir::open(const wchar_t* path) { return open_native(native_path(path)); }
bool OrbDir::open(const WBuf& path) { return open_native(native_path(path)); }

bool OrbDir::get_next(WBuf& name_raw, WBuf& name, unsigned flags) {
    if (!_opened) return false;
    std::error_code ec;
    while (_it != _end) {
        const fs::directory_entry& e = *_it;
        // Flags 0 lists only regular files and DIRS_ONLY only folders; other entries are skipped.
        bool want_dir = flags & DIRS_ONLY;
        bool ok = want_dir ? e.is_directory(ec) : e.is_regular_file(ec);
        if (ok && !ec) {
            std::string fname = e.path().filename().string();
            name_raw.redim(0);
            // Each byte is widened unchanged, so native_path of name_raw yields the exact on-disk
            // bytes even for names that are not UTF-8.
            for (unsigned char c : fname)
                name_raw.push_back(wchar_t(c));
            name.redim(0);
            name << fname.c_str();
            // The iterator moves on before returning so the next call starts at the next entry; an
            // increment error ends the listing.
            _it.increment(ec);
            if (ec) _it = _end;
            return true;
        }
        _it.increment(ec);
        if (ec) _it = _end;
    }
    return false;
}

OrbFileList OrbDir::find_files(const wchar_t* dir, const wchar_t* suffix) {
    OrbFileList list;
    OrbDir d;
    if (!d.open(dir)) return list;
    uint32_t slen = suffix ? uint32_t(std::wcslen(suffix)) : 0;
    WBuf raw, name;
    while (d.get_next(raw, name, 0)) {
        if (suffix) {
            // The name must be longer than the suffix, so a file named exactly ".bin" does not
            // match ".bin".
            if (name.size() <= slen) continue;
            bool match = true;
            for (uint32_t i = 0; i < slen && match; ++i)
                match =
                    std::towupper(wint_t(name[name.size() - slen + i])) == std::towupper(wint_t(suffix[i]));
            if (!match) continue;
        }
        list.push_back(std::make_pair(raw, name));
    }
    return list;
}

// ---- OrbDesc ----

void OrbDesc::clear() {
    _title.redim(0);
    _desc.redim(0);
    _url.redim(0);
    _loaded = false;
}

bool OrbDesc::load(const WBuf& path, uint8_t lang) {
    clear();
    // Any exception while opening or parsing leaves all fields cleared and the result false.
    try {
        std::string p = native_path(path);
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(p), ec)) return false;
        std::ifstream in(p, std::ios::binary);
        if (!in) return false;
        if (!parse(in, lang)) clear();
    } catch (...) {
        clear();
    }
    return _loaded;
}

bool OrbDesc::load(const wchar_t* path, uint8_t lang) {
    WBuf p;
    if (path) p = path;
    return load(p, lang);
}

namespace {

// At least one character must lie between the brackets, so "[]" is not a section.
bool is_section(const std::string& l) { return l.size() > 2 && l.front() == '[' && l.back() == ']'; }

bool starts_nocase(const std::string& l, const char* key) {
    size_t n = std::strlen(key);
    // A line no longer than the key fails, so "TITLE=" alone is left to equals_nocase.
    if (l.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(l[i])) !=
            std::toupper(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

bool equals_nocase(const std::string& l, const char* key) {
    if (l.size() != std::strlen(key)) return false;
    for (size_t i = 0; i < l.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(l[i])) !=
            std::toupper(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

// Next line that is not a comment, without its line end and (on the first line) the BOM.
bool next_line(std::istream& in, std::string& line, bool& first) {
    while (std::getline(in, line)) {
        if (first) {
            first = false;
            // first is shared across calls, so a BOM is stripped only from the first line read.
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        }
        ORBUTILS::remove_endl(line);
        // Lines starting with ';' are skipped; empty lines are returned.
        if (!line.empty() && line[0] == ';') continue;
        return true;
    }
    return false;
}

void append_utf8(WBuf& b, const std::string& s) { b << s.c_str(); }

} // namespace

// Two layouts are read. With sections, the lines after "[JAPANESE]" (lang 0) or "[ENGLISH]" (any
// other lang) up to the next section give TITLE=, DESC= and URL= values. Without them, the first
// line is the title, at most four more lines the description, and lines starting with HTTP the
// URL.
bool OrbDesc::parse(std::istream& in, uint8_t lang) {
    std::string line;
    bool first = true;
    if (!next_line(in, line, first)) return false;
    if (is_section(line)) {
        const char* want = lang == 0 ? "[JAPANESE]" : "[ENGLISH]";
        // The section name must match exactly, case included; when it never appears parsing fails
        // and load clears everything.
        while (line != want)
            if (!next_line(in, line, first)) return false;
        bool in_desc = false;
        while (next_line(in, line, first)) {
            if (is_section(line)) break;
            if (equals_nocase(line, "TITLE=") || equals_nocase(line, "DESC=") ||
                equals_nocase(line, "URL=")) {
                continue; // a key without a value changes nothing
            }
            if (starts_nocase(line, "TITLE=")) {
                append_utf8(_title, line.substr(6));
                in_desc = false;
            } else if (starts_nocase(line, "DESC=")) {
                append_utf8(_desc, line.substr(5));
                in_desc = true;
            } else if (starts_nocase(line, "URL=")) {
                append_utf8(_url, line.substr(4));
                in_desc = false;
            } else if (!line.empty() && in_desc) {
                append_utf8(_desc, "\r\n" + line);
            }
        }
        _loaded = true;
        return true;
    }
    append_utf8(_title, line);
    int desc_lines = 0;
    while (desc_lines < 4 && next_line(in, line, first)) {
        // URL lines do not count toward the four description lines, and a later one replaces an
        // earlier one.
        if (line.size() > 4 && starts_nocase(line, "HTTP")) {
            _url.redim(0);
            append_utf8(_url, line);
        } else {
            append_utf8(_desc, desc_lines ? "\r\n" + line : line);
            ++desc_lines;
        }
    }
    _loaded = true;
    return true;
}

// ---- OrbCmdPipe ----

OrbCmdPipe::OrbCmdPipe(const char* command, int line_size) : _line_size(line_size > 1 ? line_size : 2) {
    if (command) _fp = popen(command, "r");
}

OrbCmdPipe& OrbCmdPipe::operator=(OrbCmdPipe&& o) noexcept {
    if (this != &o) {
        // The current command is closed and waited for before the other pipe is taken; nulling
        // o._fp keeps o's destructor from closing it again.
        _close();
        _line_size = o._line_size;
        _fp = o._fp;
        _exit_status = o._exit_status;
        o._fp = nullptr;
    }
    return *this;
}

bool OrbCmdPipe::available() {
    if (!_fp) return false;
    // Peeking with fgetc and ungetc blocks until the command writes or exits.
    int c = std::fgetc(_fp);
    if (c == EOF) {
        _close();
        return false;
    }
    std::ungetc(c, _fp);
    return true;
}

bool OrbCmdPipe::readline(ORBUTILS::SimpleBuffer<uint8_t>& line) {
    line.redim(0);
    if (!_fp) return false;
    // Reads like fgets into line_size bytes, without a temporary of that size.
    int c = EOF;
    // At most line_size - 1 bytes are taken, so a longer line is returned over several calls.
    for (int n = 0; n < _line_size - 1; ++n) {
        c = std::fgetc(_fp);
        if (c == EOF) break;
        line.push_back(uint8_t(c));
        if (c == '\n') break;
    }
    return line.size() > 0;
}

int OrbCmdPipe::_close() {
    if (!_fp) return _exit_status;
    // pclose waits for the command; only a normal exit yields its status, otherwise -1, and later
    // calls return the kept value.
    int st = pclose(_fp);
    _fp = nullptr;
    _exit_status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return _exit_status;
}

// ---- OrbFileDropped ----

bool OrbFileDropped::new_drop(const char* utf8_path) {
    WBuf p;
    if (utf8_path) p << utf8_path;
    _dir.redim(0);
    _file.redim(0);
    // A folder fills only _dir, without a trailing separator; otherwise the path is split at its
    // last separator, e.g. "/data/a.txt" gives "/data" and "a.txt", and a path with no separator
    // is all file name.
    if (OrbDir::is_dir(p)) {
        uint32_t n = p.size();
        if (n && (p[n - 1] == L'/' || p[n - 1] == L'\\')) --n;
        for (uint32_t i = 0; i < n; ++i)
            _dir.push_back(p[i]);
    } else {
        uint32_t sep = find_last_pathsep(p);
        if (sep == p.size()) {
            _file = p;
        } else {
            for (uint32_t i = 0; i < sep; ++i)
                _dir.push_back(p[i]);
            for (uint32_t i = sep + 1; i < p.size(); ++i)
                _file.push_back(p[i]);
        }
    }
    _new_drop = true;
    return true;
}

// ---- OrbLogFile ----

OrbLogFile::OrbLogFile(const char* prefix, const char* extension, bool time_stamped)
    : _time_stamped(time_stamped) {
    if (prefix) _prefix = reinterpret_cast<const uint8_t*>(prefix);
    if (extension) _ext = reinterpret_cast<const uint8_t*>(extension);
}

bool OrbLogFile::open(bool append, bool unique) {
    close();
    try {
        _time.now();
        _file_name.redim(0);
        ORB::IStreamOut& fn = _file_name;
        fn << reinterpret_cast<const char*>(_prefix.c_str());
        if (_time_stamped) {
            char ts[40];
            std::snprintf(ts, sizeof ts, "%04d%02d%02d-%02d%02d%02d", _time.year, _time.month, _time.day,
                          _time.hour, _time.minute, _time.second);
            fn << ts;
        }
        // The stem length is kept so a uniqueness number replaces only what follows it.
        const size_t stem = _file_name.size();
        fn << "." << reinterpret_cast<const char*>(_ext.c_str());
        std::string full =
            to_utf8(make_full_path(the_cwd._dir_log, reinterpret_cast<const char*>(_file_name.c_str())));
        // Tries _2 up to _999, e.g. "run.log" taken gives "run_2.log"; if all are taken the last
        // name tried is used.
        for (int k = 2; unique && std::filesystem::exists(full) && k < 1000; ++k) {
            _file_name.redim(uint32_t(stem));
            fn << "_" << std::to_string(k).c_str() << "." << reinterpret_cast<const char*>(_ext.c_str());
            full =
                to_utf8(make_full_path(the_cwd._dir_log, reinterpret_cast<const char*>(_file_name.c_str())));
        }
        _full_path = reinterpret_cast<const uint8_t*>(full.c_str());

        // The filebuf is kept beside the stream, which only points at it; close releases the
        // stream before its buffer.
        auto fb = std::make_unique<std::filebuf>();
        auto mode = std::ios::out | std::ios::binary | (append ? std::ios::app : std::ios::trunc);
        // A file that cannot be created is a failure, not a stream that silently loses writes.
        if (!fb->open(full, mode)) return false;
        _os = std::make_unique<std::ostream>(fb.get());
        _fb = std::move(fb);
        _opened = true;
    } catch (...) {
        _os.reset();
        _fb.reset();
        _opened = false;
    }
    return _opened;
}

std::ostream& OrbLogFile::os() {
    if (_os) return *_os;
    static thread_local std::ostream null_stream(nullptr);
    // One unbuffered stream per thread; setting badbit on each call makes every write to it a
    // no-op.
    null_stream.clear(std::ios::badbit);
    return null_stream;
}

void OrbLogFile::flush() {
    if (_opened && _os) _os->flush();
}

void OrbLogFile::close() {
    // Flushed before release so buffered output reaches the file.
    if (_os) _os->flush();
    _os.reset();
    _fb.reset();
    _opened = false;
}

void OrbLogFile::shell_open() { shell_open_default(full_path()); }

const wchar_t* get_dir_orbapps() { return the_cwd._dir_orbapps.c_str(); }

} // namespace ORB
