# Run by CPack after the install into its staging folder: strips the programs as Debian's
# dh_strip does, dropping the .comment and .note sections that a plain strip leaves behind.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_TESSALY_STRIP} --strip-unneeded --remove-section=.comment
                            --remove-section=.note ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
