// Opening documents, files and folders with the desktop without holding up the application
// pass: the opener runs on a thread of its own, which also waits for it.
#pragma once
#include <string>

namespace ORB {

// Where a help location leads: "http:"/"https:" as they are, "app_loc:" below the installed
// manual beside the executable, anything else below the SDK's documents.
std::string help_target(const wchar_t* location);
// True when the target is a web address or an existing file.
bool help_target_exists(const std::string& target);

// Starts the opener for a help location; false (nothing started) when a local target is
// missing, `target` gets the path either way.
bool open_help_async(const wchar_t* location, std::string* target = nullptr);
// Starts the desktop opener for a file or folder.
void open_default_async(const std::string& path);
// Line for the screen when a target is missing, in the interface language; a long path keeps
// its end so the line fits in max_cols columns.
std::wstring missing_target_line(const std::string& target, size_t max_cols = 0);

} // namespace ORB
