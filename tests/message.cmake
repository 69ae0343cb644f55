# The per-thread message handler, across all libraries.
find_package(Threads REQUIRED)
astrokit_add_gtest(test_message SOURCES test_message.cpp LIBS ephemeris imageio checkio Threads::Threads)
