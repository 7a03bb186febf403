// Small helpers shared by the test executables.
#pragma once
#include <filesystem>
#include <string>

namespace orbtest {

// A fresh temporary folder removed with its contents at scope end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _p; }
    std::string str() const { return _p.string(); }

  private:
    std::filesystem::path _p;
};

} // namespace orbtest
