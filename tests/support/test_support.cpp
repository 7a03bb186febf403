/*
 * Creates a uniquely named folder under the system temporary directory and deletes it, with
 * everything inside, when the object goes away.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <stdexcept>

namespace orbtest {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    _p = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_p, ec);
}

} // namespace orbtest
