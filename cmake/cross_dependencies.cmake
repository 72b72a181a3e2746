# What a cross build takes from the build machine.
#
# toml++, CLI11 and nlohmann-json are header-only: their headers are copied
# into the build tree, so the target compiler never sees the build machine's
# own /usr/include. GoogleTest is compiled from its Debian source package.
# zlib is the mingw-w64 one (libz-mingw-w64-dev).
set(kpx_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder toml++ CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing (install the build machine's header package)")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${kpx_host_headers})
endforeach()
# The targets name the copied headers; each package's config, a file of our
# own, finds them made.
set(kpx_package_dir ${CMAKE_BINARY_DIR}/host-packages)
foreach(package CLI11 nlohmann_json)
  set(target ${package}::${package})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${kpx_host_headers})
  file(WRITE ${kpx_package_dir}/${package}/${package}Config.cmake "")
  # Any version asked for: the build machine's package is the one there is.
  file(WRITE ${kpx_package_dir}/${package}/${package}ConfigVersion.cmake
       "set(PACKAGE_VERSION 3.99)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${package}_DIR ${kpx_package_dir}/${package} CACHE PATH "" FORCE)
endforeach()
add_library(PkgConfig::TOMLPP INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::TOMLPP PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${kpx_host_headers})

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

enable_testing()
include(GoogleTest)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The image generator, built with the build machine's compiler in a build
# tree of its own, and run here.
include(ExternalProject)
set(KPX_HOST_IMAGEGEN ${CMAKE_BINARY_DIR}/host-tools/tools/imagegen/kpximagegen)
ExternalProject_Add(kpx_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
  CMAKE_ARGS -DKPX_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
             -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target kpximagegen
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${KPX_HOST_IMAGEGEN}
  BUILD_ALWAYS OFF)
