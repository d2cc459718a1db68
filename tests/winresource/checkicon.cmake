# Compiles the resource script and looks for a group icon (type 14) named IDI_ICON1.
execute_process(COMMAND ${WINDRES} -i ${RC} -O res -o ${OUT}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "windres failed: ${errors}")
endif()
file(READ ${OUT} res HEX)
# Resource header: type 0xFFFF 14, then the name in UTF-16LE.
set(groupIcon "ffff0e004900440049005f00490043004f004e0031000000")
string(FIND "${res}" "${groupIcon}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no icon group IDI_ICON1 in ${OUT}")
endif()
