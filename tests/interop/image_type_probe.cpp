// Prints identify_image_type's result for each file named on the command line,
// one per line, for the interop test that makes the files with outside tools.
#include "imageio/image_type.h"

#include <cstdio>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        std::printf("%d\n", identify_image_type(argv[i]));
    return 0;
}
