# Installation: the three commands on the PATH, the archiver bridge and the
# viewer link in a private program folder, and the manual pages.
#
#   PREFIX/bin/lvx, PREFIX/bin/tvx        the programs themselves
#   PREFIX/bin/aky -> ../libexec/korvane/aky
#   PREFIX/libexec/korvane/aky            the archive viewer
#   PREFIX/libexec/korvane/archiver_bridge, and links to it named
#       PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE LIBARC.EXE
#   PREFIX/libexec/korvane/LVX.EXE -> ../../bin/lvx
#   PREFIX/share/man/man1/{lvx,tvx,aky}.1.gz
#
# The archive viewer's home directory is the directory of its resolved
# executable, where its default settings look for the archivers and the
# viewer. A symbolic link on the PATH resolves to the real program in the
# private folder, so the link is all it takes: no launcher script, no extra
# process, and exit codes and signals reach the caller unchanged. Every link
# is relative, so the tree works under DESTDIR and from any prefix.
include(GNUInstallDirs)

set(KV_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/korvane" CACHE STRING
    "Private program folder of the archive viewer, the archivers and LVX.EXE")
if(IS_ABSOLUTE "${KV_PROGRAM_DIR}")
  set(KV_PROGRAM_DIR_FULL "${KV_PROGRAM_DIR}")
else()
  set(KV_PROGRAM_DIR_FULL "${CMAKE_INSTALL_PREFIX}/${KV_PROGRAM_DIR}")
endif()

# Links are made in the build tree (they may dangle there) and installed as
# the links they are, so that they appear in install_manifest.txt.
set(kv_link_dir "${CMAKE_BINARY_DIR}/install-links")
file(REMOVE_RECURSE "${kv_link_dir}")
file(MAKE_DIRECTORY "${kv_link_dir}/bin" "${kv_link_dir}/private")
function(kv_install_link name target destination subdir)
  file(CREATE_LINK "${target}" "${kv_link_dir}/${subdir}/${name}" SYMBOLIC)
  install(FILES "${kv_link_dir}/${subdir}/${name}" DESTINATION "${destination}")
endfunction()

install(TARGETS lvx tvx RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS archiver_bridge RUNTIME DESTINATION "${KV_PROGRAM_DIR}")
foreach(name PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE LIBARC.EXE)
  kv_install_link(${name} archiver_bridge "${KV_PROGRAM_DIR}" private)
endforeach()
file(RELATIVE_PATH kv_to_lvx "${KV_PROGRAM_DIR_FULL}"
     "${CMAKE_INSTALL_FULL_BINDIR}/lvx")
kv_install_link(LVX.EXE "${kv_to_lvx}" "${KV_PROGRAM_DIR}" private)
if(TARGET aky)
  install(TARGETS aky RUNTIME DESTINATION "${KV_PROGRAM_DIR}")
  file(RELATIVE_PATH kv_to_aky "${CMAKE_INSTALL_FULL_BINDIR}"
       "${KV_PROGRAM_DIR_FULL}/aky")
  kv_install_link(aky "${kv_to_aky}" "${CMAKE_INSTALL_BINDIR}" bin)
endif()

# Manual pages, written in scdoc and turned into compressed roff.
option(KV_MANPAGES "Build and install the manual pages (needs scdoc)" ON)
set(kv_man_pages)
if(KV_MANPAGES)
  find_program(SCDOC scdoc)
  find_program(GZIP gzip)
  if(NOT SCDOC OR NOT GZIP)
    message(FATAL_ERROR "The manual pages need scdoc and gzip "
                        "(apt-get install scdoc), or -DKV_MANPAGES=OFF")
  endif()
  # All three pages are built and checked; the archive viewer's is
  # installed only with the program.
  set(kv_installed_pages)
  foreach(program lvx tvx aky)
    set(source "${CMAKE_SOURCE_DIR}/man/${program}.1.scd")
    set(configured "${CMAKE_BINARY_DIR}/man/${program}.1.scd")
    set(page "${CMAKE_BINARY_DIR}/man/${program}.1.gz")
    # The pages name the program folder of this installation.
    configure_file("${source}" "${configured}" @ONLY)
    add_custom_command(OUTPUT "${page}"
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DGZIP=${GZIP}
              -DINPUT=${configured} -DOUTPUT=${page}
              -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS "${configured}" "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
      COMMENT "Manual page ${program}(1)"
      VERBATIM)
    list(APPEND kv_man_pages "${page}")
    if(NOT program STREQUAL "aky" OR TARGET aky)
      list(APPEND kv_installed_pages "${page}")
    endif()
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${kv_man_pages})
  install(FILES ${kv_installed_pages}
          DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()

# Everything an installation holds, for building just that (scripts/package.sh).
add_custom_target(installed_programs)
add_dependencies(installed_programs lvx tvx archiver_bridge)
if(TARGET aky)
  add_dependencies(installed_programs aky)
endif()
if(KV_MANPAGES)
  add_dependencies(installed_programs manpages)
endif()

# The installed tree, run from a scratch DESTDIR, and the manual pages
# checked by man itself.
if(KV_MANPAGES)
  set(kv_test_mandir "${CMAKE_INSTALL_MANDIR}")
else()
  set(kv_test_mandir none)
endif()
add_test(NAME install_tree
  COMMAND ${CMAKE_SOURCE_DIR}/tests/install/install_test.sh
          ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_BINDIR} ${KV_PROGRAM_DIR}
          ${kv_test_mandir})
if(KV_MANPAGES)
  add_test(NAME manual_pages
    COMMAND ${CMAKE_SOURCE_DIR}/tests/install/manual_pages_test.sh
            ${kv_man_pages})
endif()
