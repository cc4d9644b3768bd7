# orvex_windows_resources(TARGET DESCRIPTION): gives a Windows program its manifest and its
# version resource, made from cmake/windows/ for that program. Elsewhere it does nothing.
if(WIN32)
  enable_language(RC)
endif()

function(orvex_windows_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(ORVEX_PROGRAM ${target})
  set(ORVEX_PROGRAM_DESCRIPTION ${description})
  set(ORVEX_PROGRAM_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${ORVEX_PROGRAM_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres reads the manifest while it compiles the script.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS ${ORVEX_PROGRAM_MANIFEST})
endfunction()
