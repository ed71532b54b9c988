# Preprocesses SOURCE (one include of HEADER) with INCLUDES and DEFINES: whether a header can be
# reached is settled there, at a tenth of the cost of compiling the Qt headers behind it. EXPECT
# "allowed": it and every include behind it must be found. EXPECT "refused": it must fail because
# HEADER is not found from there, and for no other reason, so a broken check cannot pass as a
# refusal.
set(args -std=c++20 -fPIC -E -o /dev/null)
foreach(dir IN LISTS INCLUDES)
    list(APPEND args "-I${dir}")
endforeach()
foreach(definition IN LISTS DEFINES)
    list(APPEND args "-D${definition}")
endforeach()
execute_process(COMMAND ${COMPILER} ${args} ${SOURCE}
                RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(EXPECT STREQUAL "allowed")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${HEADER} must be reached from here:\n${errors}")
    endif()
else()
    if(result EQUAL 0)
        message(FATAL_ERROR "${HEADER} was reached here, where it must not be")
    endif()
    string(FIND "${errors}" "${HEADER}: No such file or directory" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "The check of ${HEADER} failed for another reason:\n${errors}")
    endif()
endif()
