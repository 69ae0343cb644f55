# i686-linux-gnu.cmake: a build for 32-bit x86 (ILP32: 32-bit size_t, long,
# pointers and, without the 64-bit file interface, off_t) with Debian's cross
# compilers (g++-i686-linux-gnu). An x86-64 kernel runs the programs itself
# (IA32 emulation, with Debian's libc6-i386), so tests need no emulator; qemu
# would hide the 32-bit kernel interface (files beyond 2 GiB).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
