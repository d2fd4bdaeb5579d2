# Every target of the project builds warning-free on g++, clang and MinGW. Warnings become
# errors only where VANTREL_WERROR asks for it (the presets and CI): a packager's plain build
# with another compiler version must not fail on a warning that version invents.
option(VANTREL_WERROR "Treat compiler warnings as errors" OFF)

function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VANTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
