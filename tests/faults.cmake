# Fault injection: checked I/O calls that fail or come up short, allocations
# that fail inside the readers, and every file writer on a full disk. Each
# case checks the documented failure result, that every descriptor and stream
# is closed, and (under ASan or valgrind) that every buffer is released.

# The test binary supplies its own check_open/check_read/check_write/check_malloc
# (support/check_host.cpp), as a host does, so it links imageio without checkio.
astrokit_add_gtest(test_faults_io SOURCES test_faults_io.cpp support/check_host.cpp
                   LIBS imageio ephemeris)

# malloc, calloc, realloc and posix_memalign are wrapped at link time for this binary, so
# that any one allocation that the libraries make can be made to fail.
astrokit_add_gtest(test_faults_alloc SOURCES test_faults_alloc.cpp
                   LIBS imageio checkio ephemeris)
target_link_options(test_faults_alloc PRIVATE
    -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=realloc -Wl,--wrap=posix_memalign)

# Descriptors: every file a routine opens is close-on-exec, seen while the
# routine waits on a named pipe that a second thread holds open.
find_package(Threads REQUIRED)
astrokit_add_gtest(test_descriptors SOURCES test_descriptors.cpp LIBS imageio checkio ephemeris
                   Threads::Threads)
