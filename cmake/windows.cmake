# The Windows program: one self-contained mini-installer.exe against the static Qt that
# scripts/windows-qt builds. People download it first, so it is built for size, and it
# must start on a bare Windows, so no DLL but the system's own may be needed.

# The platform plugin opens the windows; the themed "windowsvista" style draws the buttons and
# the progress bar as Windows 10 and 11 do (the plain "windows" style looks like Windows 2000).
# Named here, beside Qt's defaults (the TLS backend among them, which https download URLs
# need), so that the program does not depend on what those defaults are. Pictures are PNG
# only: the Qt for Windows reads no other format.
qt_import_plugins(mini-installer INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin)

foreach(target mini_system mini_net mini_digest mini_download mini_ui mini_app mini-installer)
    # One section per function and datum, so the linker can drop what is never called.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endforeach()

target_link_options(mini-installer PRIVATE
    # The compiler's runtimes (libgcc, libstdc++, winpthread) inside the program.
    -static -static-libgcc -static-libstdc++
    -Wl,--gc-sections
    # Stripped: the symbols are well over half of an unstripped program.
    -s
    # What each library adds: scripts/windows-size sums it up.
    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/mini-installer.map)

# The program runs with administrator rights from wherever it was saved (a Downloads folder,
# where a web page can leave a DLL). For a DLL that is not a KnownDLL, Windows looks beside
# the program first. So the import table names KnownDLLs only (checked after the link), and
# every other DLL the program links is delay-loaded: the first call loads it, after the entry
# point (system/win32/winentry.cpp) has restricted every load to the system folder. KnownDLLs
# only from Windows 7 on, and no API set, so that an older Windows loads the program and
# shows its version gate's message. Each entry is an import library's name and the DLL it names.
set(MINI_DELAY_LOADED
    authz:authz.dll bcrypt:bcrypt.dll crypt32:crypt32.dll d3d9:d3d9.dll d3d11:d3d11.dll
    dwmapi:dwmapi.dll dxgi:dxgi.dll iphlpapi:iphlpapi.dll netapi32:netapi32.dll
    secur32:secur32.dll shcore:shcore.dll userenv:userenv.dll uxtheme:uxtheme.dll version:version.dll
    winhttp:winhttp.dll winmm:winmm.dll wintrust:wintrust.dll wtsapi32:wtsapi32.dll
    synchronization:api-ms-win-core-synch-l1-2-0.dll
    # The Windows Runtime's entry points (RoGetActivationFactory, WindowsCreateStringReference)
    # come in API sets of their own, which all lead to combase: asked of it by name, one DLL.
    runtimeobject:combase.dll)
find_program(MINI_MINGW_NM ${MINGW_TRIPLE}-nm REQUIRED)
find_program(MINI_MINGW_DLLTOOL ${MINGW_TRIPLE}-dlltool REQUIRED)
find_program(MINI_MINGW_OBJDUMP ${MINGW_TRIPLE}-objdump REQUIRED)
set(delayfolder ${CMAKE_CURRENT_BINARY_DIR}/delay-load)
set(delaylibs "")
foreach(entry IN LISTS MINI_DELAY_LOADED)
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 lib)
    list(GET entry 1 dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${lib}.a
        OUTPUT_VARIABLE importlib OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${importlib}")
        message(FATAL_ERROR "no import library lib${lib}.a for ${dll}")
    endif()
    set(output ${delayfolder}/lib${lib}.a)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DIMPORT_LIB=${importlib} -DDLL=${dll} -DOUTPUT=${output}
            -DNM=${MINI_MINGW_NM} -DDLLTOOL=${MINI_MINGW_DLLTOOL} -P ${CMAKE_CURRENT_LIST_DIR}/delayimportlib.cmake
        DEPENDS ${importlib} ${CMAKE_CURRENT_LIST_DIR}/delayimportlib.cmake
        COMMENT "Delay-load import library for ${dll}"
        VERBATIM)
    list(APPEND delaylibs ${output})
endforeach()
add_custom_target(delay_load_libraries DEPENDS ${delaylibs})
add_dependencies(mini-installer delay_load_libraries)
# Ahead of the toolchain's own folder: -l<name> finds the delay-load library first, also for
# the names Qt's libraries ask for.
target_link_directories(mini-installer BEFORE PRIVATE ${delayfolder})
target_sources(mini-installer PRIVATE ${PROJECT_SOURCE_DIR}/system/win32/winentry.cpp)
target_link_options(mini-installer PRIVATE -Wl,-e,systemFolderEntry)
set(checked ${CMAKE_CURRENT_BINARY_DIR}/mini-installer.imports-checked)
add_custom_command(OUTPUT ${checked}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mini-installer> -DOBJDUMP=${MINI_MINGW_OBJDUMP}
        -DKNOWN=${CMAKE_CURRENT_LIST_DIR}/knowndlls.txt -P ${CMAKE_CURRENT_LIST_DIR}/checkimports.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS mini-installer ${CMAKE_CURRENT_LIST_DIR}/knowndlls.txt ${CMAKE_CURRENT_LIST_DIR}/checkimports.cmake
    COMMENT "Checking that the program imports KnownDLLs only"
    VERBATIM)
add_custom_target(import_check ALL DEPENDS ${checked})
