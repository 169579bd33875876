# What a user runs and installs: the three programs, their manual pages and
# their bash, zsh and fish completion scripts. The pages and scripts are
# printed by the built programs (`<program> __man`, `<program> completion
# <shell>`), so they follow the command trees. The target `programs` builds
# all of it; `make build` builds only that.
include(GNUInstallDirs)

set(TW_PROGRAMS gazette scout repowatch)
add_custom_target(programs)
add_dependencies(programs ${TW_PROGRAMS})
install(TARGETS ${TW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A cross build cannot run its programs here; it installs the programs alone.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# gzip -9n: compressed pages without a time stamp, as Debian wants them.
find_program(TW_GZIP gzip)
set(TW_SHARE ${PROJECT_BINARY_DIR}/share)
set(generated)

# tw_generate(<output> <target> <arguments...>): <output> is what the built
# <target> prints when run with the arguments.
function(tw_generate output target)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
            -- $<TARGET_FILE:${target}> ${ARGN}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
    COMMENT "Writing ${output}"
    VERBATIM)
endfunction()

foreach(program ${TW_PROGRAMS})
  set(page ${TW_SHARE}/man/man1/${program}.1)
  tw_generate(${page} ${program} __man)
  if(TW_GZIP)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -DOUTPUT=${page}.gz
              -P ${PROJECT_SOURCE_DIR}/cmake/run_to_file.cmake
              -- ${TW_GZIP} -9 -n -c ${page}
      DEPENDS ${page}
      VERBATIM)
    set(page ${page}.gz)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(bash ${TW_SHARE}/bash-completion/completions/${program})
  set(zsh ${TW_SHARE}/zsh/site-functions/_${program})
  set(fish ${TW_SHARE}/fish/vendor_completions.d/${program}.fish)
  tw_generate(${bash} ${program} completion bash)
  tw_generate(${zsh} ${program} completion zsh)
  tw_generate(${fish} ${program} completion fish)
  install(FILES ${bash}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${zsh} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  install(FILES ${fish}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  list(APPEND generated ${page} ${bash} ${zsh} ${fish})
endforeach()

add_custom_target(manuals ALL DEPENDS ${generated})
add_dependencies(programs manuals)
