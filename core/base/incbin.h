#pragma once

// A file's bytes placed in the program's read-only data by the assembler (a generated C array
// would take the compiler minutes and gigabytes for tens of megabytes).
//
//   MF_INCBIN(mf_thing_blob, "/path/to/file");          // at namespace scope, once
//   std::string_view bytes = MF_INCBIN_BYTES(mf_thing_blob);

#include <cstddef>
#include <string_view>

#define MF_INCBIN(name, file)              \
  asm(".section .rodata\n"                 \
      ".balign 16\n"                       \
      ".globl " #name "_start\n"           \
      ".hidden " #name "_start\n"          \
      #name "_start:\n"                    \
      ".incbin \"" file "\"\n"             \
      ".globl " #name "_end\n"             \
      ".hidden " #name "_end\n"            \
      #name "_end:\n"                      \
      ".previous\n");                      \
  extern "C" const char name##_start[];    \
  extern "C" const char name##_end[]

#define MF_INCBIN_BYTES(name) \
  std::string_view(name##_start, static_cast<std::size_t>(name##_end - name##_start))
