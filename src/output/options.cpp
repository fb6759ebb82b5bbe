#include "output/options.h"

namespace morvia {

thread_local TOptionFlags Options;

}  // namespace morvia
