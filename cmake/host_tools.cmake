# The build machine's half of a cross build: the image generator alone, which
# the cross build runs to make the image store (cmake/cross_dependencies.cmake).
add_library(kpxbase STATIC src/base/crc32_cksum.cpp src/base/format.cpp src/base/sha256.cpp src/base/sha256_posix.cpp)
target_include_directories(kpxbase PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(kpxbase PUBLIC OpenSSL::Crypto)
add_library(kpxpackageformat STATIC src/firmware/package_format.cpp src/firmware/image_store_format.cpp)
target_link_libraries(kpxpackageformat PUBLIC kpxbase)
add_subdirectory(tools/imagegen)
