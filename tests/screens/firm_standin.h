// Stand-ins for the firmware writer's surroundings, written into a temporary root: a small
// SDK tree whose rules file prints what a real build prints, workspaces of projects built by
// the real GNU make, image folders and dropped folders. Nothing here comes from a maker's SDK.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace firmtest {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// An image of `size` bytes whose content depends on `seed`.
inline std::string image_bytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = char(x >> 24);
    }
    return s;
}

// The rules every stand-in project includes. A project sets SRCS, and may set SILENT (no
// target line), FAIL (errors to standard error, exit 2) or PAUSE (seconds before it ends).
inline const char* kAppMk = R"MK(# Application rules of the stand-in SDK.
include $(KDSDK_ROOT)/ORBNET/usever.mk
APP ?= $(notdir $(abspath ..))
MODEL := $(if $(ORBWAVE),$(ORBWAVE),UNDEF)
TARGET := $(APP)_$(MODEL)_V1-00.bin
SRCS ?= main.c
.PHONY: all clean
all:
	@for s in $(SRCS); do echo "Compiling ../src/$$s ..."; done
ifdef PAUSE
	@sleep $(PAUSE)
endif
ifdef FAIL
	@cat errors.txt >&2
	@head -c 40000 /dev/zero | tr '\0' 'E' >&2; echo >&2
	@exit 2
endif
	@echo "Compiling ba-elf-gcc -Os -Wl,--gc-sections -o $(APP).elf"
	@echo "stand-in: ORBNET=$(ORBNET_DIR) LTO=$(if $(DISABLE_LTO),off,on) MODEL=$(MODEL)"
	@head -c 2000 $(KDSDK_ROOT)/ChipLib/image.dat > $(TARGET)
ifndef SILENT
	@echo "!!!TARGET=$(TARGET)"
endif
clean:
	@rm -f *.bin
)MK";

inline const char* kErrors =
    "../src/main.cpp:12:5: error: expected ';' before 'x'\n"
    "../src/util.c:3:10: fatal error: other.h: No such file or directory\n"
    "../src/long.c:7:1: error: "
    "this message is quite a bit longer than sixty-four bytes so that it must be cut\n"
    "../src/main.cpp:20:3: warning: unused variable 'y'\n"
    "main.o: in function `f': main.c:(.text+0x8): undefined reference to `missing_fn'\n"
    "b.o: multiple definition of `twice'; a.o: first defined here\n"
    "collect2: error: ld returned 1 exit status\n";

inline void project(const fs::path& dir, const std::string& vars) {
    write_file(dir / "build" / "Makefile", vars + "include $(KDSDK_ROOT)/mk/app.mk\n");
    write_file(dir / "src" / "main.c", "int main(void) { return 0; }\n");
}

struct StandIn {
    fs::path root, sdk, bin, wks, extras, apps, drop_bins, drop_project, drop_empty;
};

// The whole tree under `root`.
inline StandIn make_standin(const fs::path& root) {
    StandIn s;
    s.root = root;
    s.sdk = root / "KDSDK";
    write_file(s.sdk / "mk" / "app.mk", kAppMk);
    write_file(s.sdk / "ORBNET" / "usever.mk", "ORBNET_DIR = v1\n");
    write_file(s.sdk / "ORBNET" / "v1" / "src" / "orbnet.c", "/* stand-in */\n");
    write_file(s.sdk / "ChipLib" / "image.dat", image_bytes(2000, 7));

    s.bin = root / "BIN";
    write_file(s.bin / "ORBWAVE_MAPLE_V1-04.BIN", image_bytes(3000, 1));
    write_file(s.bin / "orbwave_maple.bin", image_bytes(1000, 2));
    write_file(s.bin / "ORBWAVE_CEDAR_V1-04.BIN", image_bytes(3000, 3));
    write_file(s.bin / "X_UNDEF.BIN", image_bytes(700, 4));
    write_file(s.bin / ".BIN", image_bytes(700, 5));
    fs::create_directories(s.bin / "dir_MAPLE.BIN");
    write_file(s.bin / "readme.txt", "not an image\n");

    s.wks = root / "Wks_Opuss";
    project(s.wks / "ProjA", "SRCS = main.c util.c\n");
    project(s.wks / "ProjErr", "FAIL = 1\nSRCS = main.cpp\n");
    write_file(s.wks / "ProjErr" / "build" / "errors.txt", kErrors);
    project(s.wks / "NoTarget", "SILENT = 1\n");
    project(s.wks / "Slow", "PAUSE = 1\n");
    project(s.wks / "Samples" / "ProjC", "");
    fs::create_directories(s.wks / "Samples" / "Nested" / "Deeper" / "build");
    fs::create_directories(s.wks / "common");
    fs::create_directories(s.wks / "Source");
    fs::create_directories(s.wks / ".git");
    write_file(
        s.wks / "ProjA" / "000desc.txt",
        "[JAPANESE]\nTITLE=プロジェクトA\nDESC=テスト用のプロジェクト\nURL=https://example.invalid/proja\n"
        "[ENGLISH]\nTITLE=Project A\nDESC=A test project\nURL=https://example.invalid/proja\n");
    write_file(s.wks / "ProjErr" / "000desc.txt", "Failing project\nIts build ends in errors\n");

    s.extras = root / "Opus_extras";
    project(s.extras / "Big", "");
    s.apps = root / "Wks_OrbApps";
    project(s.apps / "App_Twelite", "");

    s.drop_bins = root / "drops" / "bins_only";
    write_file(s.drop_bins / "DROP_MAPLE.BIN", image_bytes(900, 6));
    s.drop_project = root / "drops" / "one_project";
    project(s.drop_project, "");
    s.drop_empty = root / "drops" / "empty";
    fs::create_directories(s.drop_empty);
    return s;
}

} // namespace firmtest
