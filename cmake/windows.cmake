# The Windows program: one self-contained mini-installer.exe against the static Qt that
# scripts/windows-qt builds. People download it first, so it is built for size, and it
# must start on a bare Windows, so no DLL but the system's own may be needed.

# The platform plugin opens the windows; the JPEG reader is the pictures' second try. Both
# are among Qt's defaults (with the TLS backend, which https download URLs need); named here
# so that the program does not depend on what those defaults are.
qt_import_plugins(mini-installer INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QJpegPlugin)

foreach(target mini_system mini_download mini_ui mini_app mini-installer)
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
