# The Windows program: one self-contained mini-installer.exe against the static Qt that
# scripts/windows-qt builds. People download it first, so it is built for size, and it
# must start on a bare Windows, so no DLL but the system's own may be needed.

# The platform plugin opens the windows; the JPEG reader is the pictures' second try; the
# themed "windowsvista" style draws the buttons and the progress bar as Windows 10 and 11 do
# (the plain "windows" style looks like Windows 2000). Named here, beside Qt's defaults (the
# TLS backend among them, which https download URLs need), so that the program does not
# depend on what those defaults are.
qt_import_plugins(mini-installer INCLUDE Qt6::QWindowsIntegrationPlugin Qt6::QJpegPlugin
    Qt6::QWindowsVistaStylePlugin)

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
