#pragma once

// Words the native version gate shows before the toolkit starts, and that the toolkit
// translates everywhere else: written once, here, without the toolkit. "%1" is filled
// with the application's name.
inline constexpr char applicationNameSource[] = "Vantori Zoroduz Application";
inline constexpr char errorTitleSource[] = "%1 Error";
inline constexpr char unsupportedWindowsSource[] = "Sorry, the %1 requires Windows 10 or later!";
