# Run by CPack after the install into its staging folder: strips every installed program as
# Debian's dh_strip does, dropping the .comment and .note sections that a plain strip leaves
# behind. Programs are found by their ELF magic wherever they are installed, not by folder, so
# one installed outside bin/ (the reader program in libexec/tessaly/) is not missed.
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(stripped 0)
foreach(file IN LISTS installed)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        continue()
    endif()
    execute_process(COMMAND ${CPACK_TESSALY_STRIP} --strip-unneeded --remove-section=.comment
                            --remove-section=.note ${file}
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR stripped "${stripped} + 1")
endforeach()
if(stripped EQUAL 0)
    message(FATAL_ERROR "no program found to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
