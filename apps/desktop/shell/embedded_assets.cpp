#include <cstddef>
#include <string_view>

// The packed page, placed in the program by the assembler (a generated C array would take the
// compiler minutes and gigabytes for tens of megabytes).
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl mf_page_blob_start\n"
    ".hidden mf_page_blob_start\n"
    "mf_page_blob_start:\n"
    ".incbin \"" MF_PAGE_BLOB "\"\n"
    ".globl mf_page_blob_end\n"
    ".hidden mf_page_blob_end\n"
    "mf_page_blob_end:\n"
    ".previous\n");

extern "C" const char mf_page_blob_start[];
extern "C" const char mf_page_blob_end[];

namespace mf {

std::string_view embedded_page_blob() {
  return {mf_page_blob_start, static_cast<std::size_t>(mf_page_blob_end - mf_page_blob_start)};
}

}  // namespace mf
