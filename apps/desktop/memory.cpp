#include "apps/desktop/memory.h"

#include <malloc.h>

namespace mf {

void release_free_memory() { malloc_trim(0); }

}  // namespace mf
