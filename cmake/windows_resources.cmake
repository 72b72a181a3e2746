# kpx_windows_resources(TARGET DESCRIPTION [MANIFEST]): links the application
# manifest (long paths, UTF-8 code page, supported systems, no elevation; or
# the template MANIFEST names) and a version resource into a Windows program.
# Nothing on other platforms.
function(kpx_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(KPX_PROGRAM ${target})
  set(KPX_DESCRIPTION ${description})
  set(KPX_VERSION_QUAD ${PROJECT_VERSION}.0)
  string(REPLACE "." "," KPX_VERSION_COMMAS ${KPX_VERSION_QUAD})
  set(KPX_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(manifest ${PROJECT_SOURCE_DIR}/resources/windows/program.manifest)
  if(ARGC GREATER 2)
    set(manifest ${ARGV2})
  endif()
  configure_file(${manifest} ${KPX_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${KPX_MANIFEST})
endfunction()
