# Install rules: the two programs, the imageio library with its headers, the
# checkio default host layer, a CMake package (find_package(imageio)), a
# pkg-config file, the manual pages and the library reference.
#
#   cmake --install <build dir> --prefix <prefix>
#
# gives <prefix>/bin/{equatorial_parse,ephemeris_dump}, <prefix>/include/imageio/*.h,
# <prefix>/lib/libimageio.a (or libimageio.so.1 with BUILD_SHARED_LIBS=ON),
# <prefix>/lib/libcheckio.a, <prefix>/lib/cmake/imageio/, <prefix>/lib/pkgconfig/imageio.pc,
# <prefix>/share/man/man1/*.1 and <prefix>/share/doc/imageio/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A parent project that pulls this one in with add_subdirectory decides for
# itself whether imageio is installed along with it.
option(IMAGEIO_INSTALL "Generate the install rules of the programs and the imageio library"
       ${PROJECT_IS_TOP_LEVEL})
if(NOT IMAGEIO_INSTALL)
    return()
endif()

set(IMAGEIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/imageio)

# The warning flags and the private RAII helpers are build-time usage
# requirements only (interface targets without anything to link). A static
# library lists its private link dependencies in its exported interface, so
# drop these two from what an installed host sees; nothing else changes.
foreach(lib IN ITEMS imageio checkio)
    get_target_property(iface ${lib} INTERFACE_LINK_LIBRARIES)
    if(iface)
        list(FILTER iface EXCLUDE REGEX "^\\$<LINK_ONLY:(astrokit_warnings|astrokit_internal)>$")
        set_target_properties(${lib} PROPERTIES INTERFACE_LINK_LIBRARIES "${iface}")
    endif()
endforeach()

# Two components: "imageio" (library, headers, package files, reference) and
# "programs" (the two programs and their manual pages). A plain install takes
# both; `cmake --install <dir> --component imageio` the library alone.
install(TARGETS imageio checkio
    EXPORT imageioTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT imageio
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT imageio
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT imageio
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS equatorial_parse ephemeris_dump
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

install(FILES
    ${PROJECT_SOURCE_DIR}/imageio/checkio.h
    ${PROJECT_SOURCE_DIR}/imageio/eps.h
    ${PROJECT_SOURCE_DIR}/imageio/fits.h
    ${PROJECT_SOURCE_DIR}/imageio/image_type.h
    ${PROJECT_SOURCE_DIR}/imageio/message.h
    ${PROJECT_SOURCE_DIR}/imageio/pnm.h
    ${PROJECT_SOURCE_DIR}/imageio/radec.h
    ${PROJECT_SOURCE_DIR}/imageio/raw16.h
    ${PROJECT_SOURCE_DIR}/imageio/secsa.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/imageio
    COMPONENT imageio)

# The C++ runtime libraries that a C compiler does not link on its own, for
# hosts that link the static libraries with it (the CMake package for C-only
# projects, and pkg-config below).
set(IMAGEIO_CXX_RUNTIME_LIBS "")
foreach(lib IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib MATCHES "^-")
        list(APPEND IMAGEIO_CXX_RUNTIME_LIBS "${lib}")
    endif()
endforeach()

# CMake package: imageio::imageio and imageio::checkio.
install(EXPORT imageioTargets
    NAMESPACE imageio::
    FILE imageioTargets.cmake
    DESTINATION ${IMAGEIO_CMAKE_DIR}
    COMPONENT imageio)
configure_package_config_file(
    ${PROJECT_SOURCE_DIR}/cmake/imageioConfig.cmake.in
    ${PROJECT_BINARY_DIR}/imageioConfig.cmake
    INSTALL_DESTINATION ${IMAGEIO_CMAKE_DIR})
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/imageioConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/imageioConfig.cmake
    ${PROJECT_BINARY_DIR}/imageioConfigVersion.cmake
    DESTINATION ${IMAGEIO_CMAKE_DIR}
    COMPONENT imageio)

# pkg-config. The library is C++ inside: a static libimageio.a (and the always
# static libcheckio.a) needs the C++ runtime when a C compiler links the host,
# so the static build lists it with the libraries; a shared libimageio.so
# carries its own dependency, and only checkio still needs it (Libs.private).
list(TRANSFORM IMAGEIO_CXX_RUNTIME_LIBS PREPEND "-l" OUTPUT_VARIABLE IMAGEIO_CXX_RUNTIME)
list(JOIN IMAGEIO_CXX_RUNTIME " " IMAGEIO_CXX_RUNTIME)
if(BUILD_SHARED_LIBS)
    set(IMAGEIO_PC_LIBS "")
    set(IMAGEIO_PC_LIBS_PRIVATE "${IMAGEIO_CXX_RUNTIME}")
else()
    set(IMAGEIO_PC_LIBS "${IMAGEIO_CXX_RUNTIME}")
    set(IMAGEIO_PC_LIBS_PRIVATE "")
endif()
# The .pc files find the prefix from their own place, so that an install with
# `cmake --install --prefix DIR` (or a moved tree) stays usable.
file(RELATIVE_PATH IMAGEIO_PC_PREFIX_FROM_PCFILEDIR
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" IMAGEIO_PC_PREFIX_FROM_PCFILEDIR "${IMAGEIO_PC_PREFIX_FROM_PCFILEDIR}")
foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(IMAGEIO_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
        set(IMAGEIO_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/imageio.pc.in ${PROJECT_BINARY_DIR}/imageio.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/imageio-checkio.pc.in
               ${PROJECT_BINARY_DIR}/imageio-checkio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/imageio.pc ${PROJECT_BINARY_DIR}/imageio-checkio.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT imageio)

# Manual pages and the library reference.
install(FILES ${PROJECT_SOURCE_DIR}/man/equatorial_parse.1 ${PROJECT_SOURCE_DIR}/man/ephemeris_dump.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/imageio
        COMPONENT imageio FILES_MATCHING PATTERN "*.md")
