#include <string_view>

#include "core/base/incbin.h"

// The packed page.
MF_INCBIN(mf_page_blob, MF_PAGE_BLOB);

namespace mf {

std::string_view embedded_page_blob() { return MF_INCBIN_BYTES(mf_page_blob); }

}  // namespace mf
