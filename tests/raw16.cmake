# The raw 16-bit reader. Its test builds raw16.cpp in, with read() and
# realloc() wrapped at link time so that it can split, interrupt and fail them.
astrokit_add_gtest(test_raw16 SOURCES test_raw16.cpp ${PROJECT_SOURCE_DIR}/imageio/raw16.cpp
                   $<TARGET_OBJECTS:astrokit_message>)
target_include_directories(test_raw16 PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(test_raw16 PRIVATE -Wl,--wrap=read -Wl,--wrap=realloc)
