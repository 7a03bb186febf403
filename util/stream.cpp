#include "util/stream.h"

namespace ORB {
IStream_endl Endl;
IStream_endl crlf;
} // namespace ORB
