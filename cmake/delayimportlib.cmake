# cmake -DIMPORT_LIB=<lib.a> -DDLL=<name.dll> -DOUTPUT=<lib.a> -DNM=<nm> -DDLLTOOL=<dlltool>
#       -P delayimportlib.cmake
# Makes a delay-load import library with the functions of a system import library: the
# program links against it under the same name, and the DLL is loaded at the first call.
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND ${NM} -g ${IMPORT_LIB} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
# Each function's member defines its stub ("T name"); data cannot be delay-loaded and is
# left out, so that a use of it fails the link instead of the program.
string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" stubs "${symbols}")
set(def "LIBRARY ${DLL}\nEXPORTS\n")
set(count 0)
foreach(stub IN LISTS stubs)
    string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${stub}")
    string(APPEND def "    ${name}\n")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${IMPORT_LIB} names no function of ${DLL}")
endif()
file(WRITE ${OUTPUT}.def "${def}")
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${DLLTOOL} --input-def ${OUTPUT}.def --dllname ${DLL} --output-delaylib ${OUTPUT}
    COMMAND_ERROR_IS_FATAL ANY)
