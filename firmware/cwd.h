// The folders of the installation (executable, SDK, firmware, workspaces, log, docs) and the
// environment that the SDK's makefiles read.
#pragma once
#include "firmware/file.h"

#include <cstdint>
#include <functional>
#include <string>

// Where the settings store saves; pointed at the_cwd's save file name by begin().
extern const char* orbsettings_save_filepath;

namespace ORB {

class OrbCwd {
  public:
    WBuf _dir_launch;
    WBuf _dir_exe;
    WBuf _dir_log;
    WBuf _dir_docs;
    WBuf _filename_exe;
    WBuf _dir_cur;
    WBuf _dir_sdk;
    WBuf _dir_orbapps;
    WBuf _dir_wks_opuss;
    WBuf _dir_wks_opus_extras;
    WBuf _dir_wks_orbapps;
    WBuf _dir_orbnet_lib;
    // Installed under the prefix the build was configured with: the writable files live in the
    // user's folders and app_loc: addresses below <prefix>/share/doc/orbbench.
    bool _installed = false;
    WBuf _dir_config;
    WBuf _dir_app_loc;
    ORBUTILS::SimpleBuffer<uint8_t> _save_profile_name;

    // Seams for tests: the executable's path (default: the link /proc/self/exe) and the
    // warning box (default: the text on standard error; the window installs a message box).
    std::function<std::string()> exe_path_source;
    std::function<void(const char* title, const char* text)> warning_box;
    // The prefix the build was configured with (tests stage their own).
    std::string install_prefix;

    void begin();
    bool change_dir(const WBuf& dir);
    void set_kdsdk_env(uint8_t jobs, bool disable_lto);
    void check_kdsdk_rootdir();
    static void _print_var(const char* name, const WBuf& value);
    static void _print_var(const char* name, const char* value);

    // Makes the log folder when it does not exist yet; false with the reason when it cannot.
    bool ensure_log_dir(std::string* why = nullptr);

    // The make jobs value for a requested count (0: from the processor count).
    static int make_jobs(uint8_t jobs);

    // True when the executable's folder is <prefix>/bin, also staged below another root.
    static bool is_installed_dir(const std::string& exe_dir, const std::string& prefix);
    // The .ini to read: beside the executable, or when installed the user's, else /etc's.
    std::string ini_path() const;

    void _get_sdk_dir();
    void _get_sdk_orbnet_lib();
    void _set_sdk_env();
    void _get_wks_dir();

  private:
    std::string exe_path() const;
    std::string sdk_folder_name() const;
};

extern OrbCwd the_cwd;

// Opening the radio-stack library's sources (hidden key combinations of the window).
struct app_core_generic_procs {
    void open_lib_dir(const wchar_t* name, const wchar_t* command);
};
extern app_core_generic_procs the_generic_ops;

} // namespace ORB
