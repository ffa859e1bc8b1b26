#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "apps/desktop/shell/run.h"

namespace mf {
std::string_view embedded_page_blob();
}

int main(int argc, char** argv) {
  const int code = mf::run_mirefolio(argc, argv, mf::embedded_page_blob());
  // Detached threads (a pending reveal, a hand-over) may still hold the application handle:
  // end without running destructors under them. The log writes straight to its file.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}
