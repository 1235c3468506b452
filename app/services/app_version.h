#pragma once

// The program's version: shown in the title bar, reported by the crash reporter and the analytics events.
inline constexpr char kAppVersion[] = "5.0.2";
