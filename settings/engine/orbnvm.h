// The emulated non-volatile memory: 60 sectors of 64 bytes held in memory and mirrored to
// the settings file, with one checked record at the start of a sector run.
#pragma once
#include "settings/engine/orbstg.h"

#include <cstdint>
#include <functional>
#include <string>

inline constexpr uint16_t ORBNVM_SECTOR_SIZE = 64;
inline constexpr uint16_t ORBNVM_SECTOR_COUNT = 60;
inline constexpr uint16_t ORBNVM_SIZE = ORBNVM_SECTOR_SIZE * ORBNVM_SECTOR_COUNT; // 3840
inline constexpr uint32_t ORBNVM_MAGIC = 0x5AEF01A5;                              // little-endian
inline constexpr uint8_t ORBNVM_RECORD_HEADER = 6;
static_assert(ORBNVM_SIZE == 3840, "the settings file is 3840 bytes");

// Records: magic, length L (non-zero), CRC8 of the payload, payload.
bool ORBNVM_bRead(ORB_tsBuffer* pBuf, uint8_t u8Sector);
bool ORBNVM_bWrite(ORB_tsBuffer* pBuf, uint8_t u8Sector);
bool ORBNVM_bErase(uint8_t u8Sector);
bool ORBNVM_bReadSectorRaw(uint8_t* pu8Dst, uint8_t u8Sector, uint8_t u8Len); // 0: 64 bytes

// The byte store.
bool EEP_6x_bRead(uint16_t u16Offset, uint16_t u16Len, uint8_t* pu8Dst);
bool EEP_6x_bWrite(uint16_t u16Offset, uint16_t u16Len, const uint8_t* pu8Src);

namespace ORBNVM {

inline constexpr const char* DEFAULT_FILE = "orbstgs.sav";

// The settings file; empty selects DEFAULT_FILE in the current folder. Changing it drops the
// image, so the next access reads the new file.
void set_file_path(const std::string& path);
const std::string& file_path(); // empty when never set
bool has_file_path();

// Writes the image to the file: a temporary file in the same folder, then renamed over
// the old one, so the file is never left half-written.
bool write_image_file(const std::string& path, const uint8_t* image, size_t len);
// errno of the last failed write of the file (0 after a good one).
int last_write_errno();

// Test seam: called between the two halves of the temporary file's content.
extern std::function<void(size_t written)> on_write_progress;

// Drops the in-memory image (tests; a new path does this too).
void reset_image();

} // namespace ORBNVM
