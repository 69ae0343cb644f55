# The project's C and C++ sources follow its .clang-format file.
find_program(ASTROKIT_CLANG_FORMAT NAMES clang-format clang-format-14)
if(ASTROKIT_CLANG_FORMAT)
    file(GLOB_RECURSE astrokit_format_sources CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/coords/*.[ch] ${PROJECT_SOURCE_DIR}/coords/*.[ch]pp
        ${PROJECT_SOURCE_DIR}/ephemeris/*.[ch] ${PROJECT_SOURCE_DIR}/ephemeris/*.[ch]pp
        ${PROJECT_SOURCE_DIR}/imageio/*.[ch] ${PROJECT_SOURCE_DIR}/imageio/*.[ch]pp
        ${PROJECT_SOURCE_DIR}/internal/*.[ch]pp ${PROJECT_SOURCE_DIR}/checkio/*.[ch]pp
        ${PROJECT_SOURCE_DIR}/programs/*.[ch]pp ${PROJECT_SOURCE_DIR}/examples/*.[ch]
        ${PROJECT_SOURCE_DIR}/examples/*.[ch]pp ${PROJECT_SOURCE_DIR}/tests/*.[ch]
        ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp ${PROJECT_SOURCE_DIR}/tests/*/*.[ch]
        ${PROJECT_SOURCE_DIR}/tests/*/*.[ch]pp ${PROJECT_SOURCE_DIR}/bench/*.[ch]pp
        ${PROJECT_SOURCE_DIR}/python/src/*.[ch]pp)
    add_test(NAME clang_format
             COMMAND ${ASTROKIT_CLANG_FORMAT} --dry-run --Werror ${astrokit_format_sources})
endif()
