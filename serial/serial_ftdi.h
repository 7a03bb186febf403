// Port side for FTDI USB adapters, through the driver layer of ftdi_api.h.
#pragma once
#include "serial/ftdi_api.h"
#include "serial/serial_common.h"

namespace ORB {

class SerialFtdi : public SerialCommon<SerialFtdi> {
  public:
    SerialFtdi() : SerialCommon(SER_SIDE_QUEUE) {}
    ~SerialFtdi() { _close(); }

    // Appends the attached adapters, cut to the free room; returns the number added.
    static int _list_devices(bool append);

    bool _open(const char* serial_number);
    void _close();
    int _update(); // -1 when the adapter has gone away
    int _write(const uint8_t* p, int len);
    void _flush();
    bool _set_baudrate(int rate);

    ORBFT::Handle ft_handle() const { return _h; }
    ORBFT::Status ft_status() const { return _status; }

  private:
    ORBFT::Handle _h = nullptr;
    ORBFT::Status _status = ORBFT::OK;
};

// Port-list label and module-line mode for an adapter, as the list shows it.
struct FtdiClass {
    const char* desc;
    uint8_t modctl;
};
FtdiClass ftdi_classify(const char* description, const char* serial_number);

} // namespace ORB
