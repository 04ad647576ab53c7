// Windows: the C run-time keeps descriptors 0, 1 and 2 for the standard streams whether or not the process
// was given their handles, and no file it opens later gets one of them; nothing to do.
#include "standard_streams.h"

namespace platform {

void OpenClosedStandardStreams() {}

}  // namespace platform
