// A scripted FTDI adapter set for the port and line tests.
#pragma once
#include "serial/ftdi_api.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// One adapter as the list reports it. detail_status lets a test keep a device in the count while
// making its details unreadable.
struct FakeFtdiDevice {
    std::string serial, description;
    ORBFT::Status detail_status = ORBFT::OK;
};

class FakeFtdi final : public ORBFT::Driver {
  public:
    // Constructing the fake makes it the ORBFT driver, and destroying it sets the driver back to
    // null.
    FakeFtdi() { ORBFT::set_driver(this); }
    ~FakeFtdi() override { ORBFT::set_driver(nullptr); }

    std::vector<FakeFtdiDevice> devices;
    ORBFT::Status count_status = ORBFT::OK;
    ORBFT::Status read_status = ORBFT::OK; // e.g. IO_ERROR once unplugged
    std::deque<uint8_t> rx;                // bytes the module sent
    std::string tx;                        // bytes the port wrote
    std::vector<std::string> calls;        // set-up calls of an open, in order
    std::vector<uint8_t> bitmodes;         // CBUS values driven
    uint8_t pins = 0x0F;                   // CBUS0..3 levels read back
    uint32_t baud = 0;
    uint32_t max_baud = 0; // above it set_baud_rate fails, as an adapter refusing a speed; 0 = any
    // These count successful opens and closes.
    int opened = 0, closed = 0;

    ORBFT::Status create_device_info_list(uint32_t* count) override {
        *count = count_status == ORBFT::OK ? uint32_t(devices.size()) : 0;
        return count_status;
    }
    ORBFT::Status get_device_info_detail(uint32_t i, uint32_t*, uint32_t*, uint32_t*, uint32_t*, char* serial,
                                         char* description, ORBFT::Handle*) override {
        // Only indexes past the list fail outright. At most LEN-1 bytes of each string are copied,
        // and detail_status is returned after the buffers are filled.
        if (i >= devices.size()) return ORBFT::DEVICE_NOT_FOUND;
        strncpy(serial, devices[i].serial.c_str(), ORBFT::SERIAL_LEN - 1);
        strncpy(description, devices[i].description.c_str(), ORBFT::DESCRIPTION_LEN - 1);
        return devices[i].detail_status;
    }
    ORBFT::Status open_ex(const char* arg, uint32_t how, ORBFT::Handle* h) override {
        for (auto& d : devices)
            if (how == ORBFT::OPEN_BY_SERIAL_NUMBER && d.serial == arg) {
                ++opened;
                *h = this;
                return ORBFT::OK;
            }
        return ORBFT::DEVICE_NOT_FOUND;
    }
    ORBFT::Status close(ORBFT::Handle) override {
        ++closed;
        return ORBFT::OK;
    }
    ORBFT::Status set_latency_timer(ORBFT::Handle, uint8_t ms) override {
        // Set-up calls are recorded as text in order. For example, set_timeouts(h, 500, 0) becomes
        // "timeouts 500 0", which tests compare as a list.
        return log("latency " + std::to_string(ms));
    }
    ORBFT::Status set_timeouts(ORBFT::Handle, uint32_t r, uint32_t w) override {
        return log("timeouts " + std::to_string(r) + " " + std::to_string(w));
    }
    ORBFT::Status set_baud_rate(ORBFT::Handle, uint32_t rate) override {
        // A refused rate is not logged, and baud keeps its previous value.
        if (max_baud && rate > max_baud) return ORBFT::INVALID_PARAMETER;
        baud = rate;
        return log("baud " + std::to_string(rate));
    }
    ORBFT::Status set_flow_control(ORBFT::Handle, uint16_t m, uint8_t, uint8_t) override {
        return log("flow " + std::to_string(m));
    }
    ORBFT::Status set_data_characteristics(ORBFT::Handle, uint8_t b, uint8_t s, uint8_t p) override {
        return log("data " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(p));
    }
    ORBFT::Status purge(ORBFT::Handle, uint32_t mask) override {
        return log("purge " + std::to_string(mask));
    }
    ORBFT::Status get_queue_status(ORBFT::Handle, uint32_t* n) override {
        *n = uint32_t(rx.size());
        // With bytes waiting the answer is OK; only an empty queue reports read_status. So setting
        // IO_ERROR shows as an unplugged adapter once the queue runs dry.
        return rx.empty() ? read_status : ORBFT::OK;
    }
    ORBFT::Status read(ORBFT::Handle, void* buf, uint32_t len, uint32_t* got) override {
        *got = 0;
        // Once read_status is set, nothing is copied and the error is returned.
        if (read_status != ORBFT::OK) return read_status;
        auto* p = static_cast<uint8_t*>(buf);
        while (*got < len && !rx.empty()) {
            p[(*got)++] = rx.front();
            rx.pop_front();
        }
        return ORBFT::OK;
    }
    ORBFT::Status write(ORBFT::Handle, const void* buf, uint32_t len, uint32_t* written) override {
        // Every byte is accepted and appended to tx.
        tx.append(static_cast<const char*>(buf), len);
        *written = len;
        return ORBFT::OK;
    }
    ORBFT::Status get_bit_mode(ORBFT::Handle, uint8_t* p) override {
        *p = pins;
        return ORBFT::OK;
    }
    ORBFT::Status set_bit_mode(ORBFT::Handle, uint8_t mask, uint8_t mode) override {
        // Only CBUS bit-bang is accepted. The high nibble of mask picks the outputs, the low
        // nibble their levels.
        if (mode != ORBFT::BITMODE_CBUS_BITBANG) return ORBFT::INVALID_PARAMETER;
        bitmodes.push_back(mask);
        // Output pins follow the driven level; inputs read high (pulled up).
        pins = uint8_t(((mask & 0x0F) & (mask >> 4)) | (~(mask >> 4) & 0x0F));
        return ORBFT::OK;
    }

  private:
    ORBFT::Status log(std::string s) {
        calls.push_back(std::move(s));
        return ORBFT::OK;
    }
};
