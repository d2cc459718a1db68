# cmake -DPROGRAM=<exe> -DOBJDUMP=<objdump> -DKNOWN=<knowndlls.txt> -P checkimports.cmake
# Fails when the program's import table names a DLL that Windows would look for beside the
# program first, or that an old Windows lacks so that the program never reaches its version
# gate: anything but the KnownDLLs listed (API sets included).
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${KNOWN} known REGEX "^[^#]")
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${headers}")
set(foreign "")
foreach(entry IN LISTS names)
    string(REGEX REPLACE "^DLL Name: " "" name "${entry}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    if(NOT name IN_LIST known)
        list(APPEND foreign ${name})
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "${PROGRAM} imports DLLs that are not KnownDLLs: ${foreign} "
        "(delay-load them: MINI_DELAY_LOADED in cmake/windows.cmake)")
endif()
